#include "sites/TextRules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct ExtractCase {
  const char* name;
  std::string source;
  std::string start;
  std::string end;
  std::string value;
};

void PrintTo(const ExtractCase& testCase, std::ostream* out) { *out << testCase.name; }

class ExtractBetweenTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractBetweenTest, TakesTheTextBetweenTheFirstMarkers) {
  const ExtractCase& c = GetParam();
  EXPECT_EQ(ExtractBetween(c.source, c.start, c.end), c.value);
}

std::vector<ExtractCase> ExtractCases() {
  return {
      {.name = "Found", .source = "a=[value];", .start = "=[", .end = "]", .value = "value"},
      {.name = "NoStartMarker", .source = "a=value;", .start = "=[", .end = "]", .value = ""},
      {.name = "NoEndMarkerAfterStart", .source = "]a=[value", .start = "=[", .end = "]", .value = ""},
      {.name = "EndRightAfterStart", .source = "a=[];b=[x]", .start = "=[", .end = "]", .value = ""},
      {.name = "OnlyTheFirstStartCounts", .source = "a=[;b=[x]", .start = "=[", .end = "]", .value = ";b=[x"},
      {.name = "FirstEndAfterStart", .source = "=[one]two]", .start = "=[", .end = "]", .value = "one"},
      {.name = "CaseCounts", .source = "Video_Id=x;", .start = "video_id=", .end = ";", .value = ""},
      {.name = "EmptyStartMarker", .source = "abc", .start = "", .end = "c", .value = ""},
      {.name = "EmptyEndMarker", .source = "abc", .start = "a", .end = "", .value = ""},
      {.name = "MarkersMayOverlapInSource", .source = "aaa", .start = "aa", .end = "a", .value = ""},
      {.name = "BinaryBytes",
       .source = std::string("k\0=\xff\0;", 6),
       .start = std::string("\0=", 2),
       .end = ";",
       .value = std::string("\xff\0", 2)},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractBetweenTest, ::testing::ValuesIn(ExtractCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageTextTest, LineBreaksOfEveryKindVanish) {
  for (const std::string page : {"var swfArgs = {\r\n\"t\": \"x\"};\r\n", "var swfArgs = {\n\"t\": \"x\"};\n",
                                 "var swfArgs = {\r\"t\": \"x\"};\r"}) {
    EXPECT_EQ(PageText(page), "var swfArgs = {\"t\": \"x\"};");
  }
}

TEST(PageTextTest, AMarkerSplitOverTwoLinesIsFoundWhole) {
  EXPECT_EQ(ExtractBetween(PageText("var swf\r\nArgs{x};"), "var swfArgs", "};"), "{x");
}

TEST(PageTextTest, AZeroByteEndsThePage) {
  const std::string page("before\r\n\0after};", 16);
  EXPECT_EQ(PageText(page), "before");
  EXPECT_EQ(PageText(""), "");
}

TEST(LowerAsciiTest, ChangesOnlyTheLettersAToZ) {
  EXPECT_EQ(LowerAscii("HTTP://WWW.YouTube.COM/Watch?V=X \xC9\xE9[]@"),
            "http://www.youtube.com/watch?v=x \xC9\xE9[]@");
}

}  // namespace
