#include "sites/SiteRules.h"

#include <gtest/gtest.h>

namespace {

BuiltInAddresses Addresses() {
  BuiltInAddresses addresses;
  addresses.YouTubeSite = "http://yt.test";
  addresses.MetacafeHost = "www.mc.test";
  addresses.MetacafeMedia = "http://media.mc.test";
  addresses.FunnyorDieMedia = "http://media.fod.test";
  addresses.SearchPage = "http://search.test";
  addresses.SearchEngineId = "engine-1";
  return addresses;
}

TEST(NamesSiteTest, FindsEachDomainAnywhereInAnyLetterCase) {
  const BuiltInAddresses addresses = Addresses();
  EXPECT_TRUE(NamesSite("HTTP://WWW.YOUTUBE.COM/watch?v=x", YouTubeChoice, addresses));
  EXPECT_TRUE(NamesSite("see metacafe.com", MetacafeChoice, addresses));
  EXPECT_TRUE(NamesSite("Break.Com/index/x.html", BreakChoice, addresses));
  EXPECT_TRUE(NamesSite("www.FunnyOrDie.com/videos/k", FunnyorDieChoice, addresses));
  EXPECT_FALSE(NamesSite("youtube.org", YouTubeChoice, addresses));
  EXPECT_FALSE(NamesSite("youtube com", YouTubeChoice, addresses));
  EXPECT_FALSE(NamesSite("", BreakChoice, addresses));
}

struct KeywordCase {
  std::string typed;
  std::string query;
};

class SearchAddressTest : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(SearchAddressTest, PutsTheKeywordsIntoTheQueryWhole) {
  EXPECT_EQ(SearchAddress(GetParam().typed, Addresses()),
            "http://search.test/index.html?cx=engine-1&cof=FORID%3A11&q=" + GetParam().query);
}

INSTANTIATE_TEST_SUITE_P(
    Keywords, SearchAddressTest,
    ::testing::Values(KeywordCase{"", ""},
                      KeywordCase{"funny", "funny"},
                      KeywordCase{"rock & roll", "rock%20%26%20roll"},
                      KeywordCase{"c#", "c%23"},
                      KeywordCase{"a=b+c 100%", "a%3Db%2Bc%20100%25"},
                      KeywordCase{"x&cx=other", "x%26cx%3Dother"},
                      KeywordCase{"http://www.example.com/videos/clip", "http://www.example.com/videos/clip"},
                      KeywordCase{"http://www.example.com/watch?v=1", "http://www.example.com/watch?v%3D1"},
                      KeywordCase{"-._~:/?@!$'()*,;", "-._~:/?@!$'()*,;"},
                      KeywordCase{"\"<>[\\]^`{|}", "%22%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
                      KeywordCase{"caf\xe9\r\n\t", "caf%E9%0D%0A%09"}));

TEST(YouTubeLinkTest, BuildsTheAddressFromTheFourValues) {
  const std::string page =
      "<script>var swfArgs = {\"video_id\": \"7tL4ENF1XAI\", \"l\": 212, "
      "\"t\": \"OEgsToPDskL\", \"sk\": \"kRi_Tl\", \"hl\": \"en\"};</script>";
  const auto link = YouTubeLink(page, Addresses());
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->Address, "http://yt.test/get_video?video_id=7tL4ENF1XAI&l=212&t=OEgsToPDskL&s=kRi_Tl");
  EXPECT_EQ(link->Name, "7tL4ENF1XAI");
}

TEST(YouTubeLinkTest, WithoutASectionThereIsNoLink) {
  for (const std::string page : {"no arguments here", "var swfArgs = {\"video_id\": \"x\", ",
                                 "var swfArgs};\"video_id\": \"x\", };"}) {
    SCOPED_TRACE(page);
    EXPECT_FALSE(YouTubeLink(page, Addresses()).has_value());
  }
}

TEST(YouTubeLinkTest, MarkersArePlainTextAndStayInsideTheSection) {
  // "fmt_l" ends in l, so its value is the one taken for l; the video id
  // stands only after the section and is not found; sk is missing.
  const std::string page = "\"t\": \"outside\", var swfArgs = {\"fmt_l\": 9, \"l\": 212, "
                           "\"t\": \"T\", };\"video_id\": \"late\", ";
  const auto link = YouTubeLink(page, Addresses());
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->Address, "http://yt.test/get_video?video_id=&l=9&t=T&s=");
  EXPECT_EQ(link->Name, "");
}

struct MetacafeCase {
  std::string typed;
  std::string name;
};

class MetacafeNameTest : public ::testing::TestWithParam<MetacafeCase> {};

TEST_P(MetacafeNameTest, CutsTheNameOutOfTheAddress) {
  EXPECT_EQ(MetacafeName(GetParam().typed), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MetacafeNameTest,
    ::testing::Values(MetacafeCase{"http://www.metacafe.com/watch/1822215/paper_illusion/", "paper_illusion"},
                      MetacafeCase{"http://www.metacafe.com/watch/1822215/paper_illusion", "paper_illusion"},
                      MetacafeCase{"http://www.metacafe.com/watch/1822215/paper_illusion/extra",
                                   "paper_illusionextra"},
                      MetacafeCase{"http://www.metacafe.com/watch/1822215", "1822215"},
                      MetacafeCase{"http://www.metacafe.com/watch/1822215/", ""},
                      MetacafeCase{"metacafe.com/watch/1/a/b/c/", "ab/c/"}));

TEST(MetacafeLinkTest, AppendsTheValueAfterTheHostMarkerToThePrefix) {
  const std::string page =
      "\"mediaURL\":\"http%3A%2F%2Fwww.mc.test%5D%5D%2F1822215.flv\",\"gdaKey\":\"abc\"";
  const auto link = MetacafeLink(page, "paper_illusion", Addresses());
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->Address, "http://media.mc.test/ItemFiles/%5BFrom%20www.mc.test%5D%5D%2F1822215.flv");
  EXPECT_EQ(link->Name, "paper_illusion");
}

TEST(MetacafeLinkTest, StartMarkerWithoutEndMarkerIsNoLink) {
  EXPECT_FALSE(MetacafeLink("www.mc.test%5D%2F1.flv\"", "n", Addresses()).has_value());
  EXPECT_FALSE(MetacafeLink("www.mc.test%5D%\",\"gdaKey", "n", Addresses()).has_value());
}

TEST(BreakLinkTest, JoinsTheFiveParts) {
  const std::string page = "sGlobalFileName='clip'; sGlobalContentFilePath='2008/1/'; "
                           "so.addVariable('videoPath', 'http://media.break.test/dnet/media/');";
  const auto link = BreakLink(page);
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->Address, "http://media.break.test/dnet/media/2008/1//clip.flv");
  EXPECT_EQ(link->Name, "clip");
}

TEST(BreakLinkTest, MissingPathsAddNothingAndAMissingNameIsNoLink) {
  const auto link = BreakLink("sGlobalFileName='clip';");
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->Address, "/clip.flv");
  EXPECT_FALSE(BreakLink("sGlobalFileName='';").has_value());
  EXPECT_FALSE(BreakLink("sGlobalContentFilePath='x'").has_value());
}

struct KeyCase {
  std::string typed;
  std::optional<std::string> key;
  std::string address;
};

class FunnyorDieTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(FunnyorDieTest, TakesTheKeyInItsOwnCase) {
  const auto key = FunnyorDieKey(GetParam().typed, Addresses());
  EXPECT_EQ(key, GetParam().key);
  if (key) {
    EXPECT_EQ(FunnyorDieLink(*key, Addresses()).Address, GetParam().address);
    EXPECT_EQ(FunnyorDieLink(*key, Addresses()).Name, *key);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, FunnyorDieTest,
    ::testing::Values(
        KeyCase{"http://www.funnyordie.com/videos/3f716ffebe", "3f716ffebe",
                "http://media.fod.test/o16/3f716ffebe.flv"},
        KeyCase{"HTTP://WWW.FUNNYORDIE.COM/Videos/3F716FFEBE", "3F716FFEBE",
                "http://media.fod.test/o16/3F716FFEBE.flv"},
        KeyCase{"http://www.funnyordie.com/videos/", "", "http://media.fod.test/o16/.flv"},
        KeyCase{"http://www.funnyordie.com/videos/3f716ffebe/", "3f716ffebe/",
                "http://media.fod.test/o16/3f716ffebe/.flv"},
        KeyCase{"http://www.funnyordie.com/3f716ffebe", std::nullopt, ""}));

}  // namespace
