#include "sites/TextRules.h"

#include <gtest/gtest.h>

namespace {

struct ExtractCase {
  const char* name;
  std::string source;
  std::string start;
  std::string end;
  std::string value;
};

class ExtractBetweenTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractBetweenTest, TakesTheTextBetweenTheFirstMarkers) {
  const ExtractCase& c = GetParam();
  EXPECT_EQ(ExtractBetween(c.source, c.start, c.end), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractBetweenTest,
    ::testing::Values(
        ExtractCase{"Found", "a=[value];", "=[", "]", "value"},
        ExtractCase{"NoStartMarker", "a=value;", "=[", "]", ""},
        ExtractCase{"NoEndMarkerAfterStart", "]a=[value", "=[", "]", ""},
        ExtractCase{"EndRightAfterStart", "a=[];b=[x]", "=[", "]", ""},
        ExtractCase{"OnlyTheFirstStartCounts", "a=[;b=[x]", "=[", "]", ";b=[x"},
        ExtractCase{"FirstEndAfterStart", "=[one]two]", "=[", "]", "one"},
        ExtractCase{"CaseCounts", "Video_Id=x;", "video_id=", ";", ""},
        ExtractCase{"EmptyStartMarker", "abc", "", "c", ""},
        ExtractCase{"EmptyEndMarker", "abc", "a", "", ""},
        ExtractCase{"MarkersMayOverlapInSource", "aaa", "aa", "a", ""},
        ExtractCase{"BinaryBytes", std::string("k\0=\xff\0;", 6), std::string("\0=", 2), ";",
                    std::string("\xff\0", 2)}),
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
