/*
 * Exercises the site helpers: NamesSite spots a site's domain in a typed address, SearchAddress
 * builds a search query, and the Link functions pull a video address and name out of a fetched
 * page. Every test builds its fixed hosts through Addresses(), so the expected strings use the
 * .test hosts set there. The YouTubeLink, MetacafeLink and BreakLink cases feed short hand-written
 * pages and check what happens when markers are missing or stand in the wrong place. FunnyorDieKey
 * instead reads a key from the typed address, and FunnyorDieLink builds the link from that key
 * alone.
 */
#include "sites/SiteRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Sets every field the tests read, so no expected string depends on real hosts; SearchPage and
// SearchEngineId appear in the query prefix checked by SearchAddressTest.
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

// The failing checks show the match needs the dot before com, and that an empty address names no
// site.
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

// typed is what the user enters; query is the expected encoded text that follows q= in the
// address.
struct KeywordCase {
  const char* name;
  std::string typed;
  std::string query;
};

void PrintTo(const KeywordCase& testCase, std::ostream* out) { *out << testCase.name; }

class SearchAddressTest : public ::testing::TestWithParam<KeywordCase> {};

// The fixed prefix shows the typed text is only ever appended at the end, so keywords such as
// &cx=other cannot add a second key.
TEST_P(SearchAddressTest, PutsTheKeywordsIntoTheQueryWhole) {
  EXPECT_EQ(SearchAddress(GetParam().typed, Addresses()),
            "http://search.test/index.html?cx=engine-1&cof=FORID%3A11&q=" + GetParam().query);
}

// Unreserved marks and : / ? @ ! $ ' ( ) * , ; are expected to stay as typed. Blanks, & = + # %,
// the other marks, control bytes and bytes above 127 are expected to become %XX with upper-case
// hex; for example, "c#" gives "c%23".
std::vector<KeywordCase> KeywordCases() {
  return {
      {.name = "Empty", .typed = "", .query = ""},
      {.name = "OneWord", .typed = "funny", .query = "funny"},
      {.name = "AmpersandAndBlanks", .typed = "rock & roll", .query = "rock%20%26%20roll"},
      {.name = "Hash", .typed = "c#", .query = "c%23"},
      {.name = "EqualsPlusPercent", .typed = "a=b+c 100%", .query = "a%3Db%2Bc%20100%25"},
      {.name = "NoQueryKeyAdded", .typed = "x&cx=other", .query = "x%26cx%3Dother"},
      {.name = "AddressKeptAsTyped",
       .typed = "http://www.example.com/videos/clip",
       .query = "http://www.example.com/videos/clip"},
      {.name = "AddressWithQuery",
       .typed = "http://www.example.com/watch?v=1",
       .query = "http://www.example.com/watch?v%3D1"},
      {.name = "MarksKeptAsTyped", .typed = "-._~:/?@!$'()*,;", .query = "-._~:/?@!$'()*,;"},
      {.name = "MarksEncoded", .typed = "\"<>[\\]^`{|}", .query = "%22%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
      {.name = "ControlBytesAndBytesAbove127", .typed = "caf\xe9\r\n\t", .query = "caf%E9%0D%0A%09"},
  };
}

INSTANTIATE_TEST_SUITE_P(Keywords, SearchAddressTest, ::testing::ValuesIn(KeywordCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The four values are copied into the get_video query in the order video_id, l, t, sk, with sk
// written as s; video_id also becomes the name.
TEST(YouTubeLinkTest, BuildsTheAddressFromTheFourValues) {
  const std::string page =
      "<script>var swfArgs = {\"video_id\": \"7tL4ENF1XAI\", \"l\": 212, "
      "\"t\": \"OEgsToPDskL\", \"sk\": \"kRi_Tl\", \"hl\": \"en\"};</script>";
  const auto link = YouTubeLink(page, Addresses());
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->Address, "http://yt.test/get_video?video_id=7tL4ENF1XAI&l=212&t=OEgsToPDskL&s=kRi_Tl");
  EXPECT_EQ(link->Name, "7tL4ENF1XAI");
}

// The first page has no swfArgs section at all, the second never closes it with "};", and the
// third lacks the "var swfArgs = {" opening; none of them yields a link.
TEST(YouTubeLinkTest, WithoutASectionThereIsNoLink) {
  for (const std::string page : {"no arguments here", "var swfArgs = {\"video_id\": \"x\", ",
                                 "var swfArgs};\"video_id\": \"x\", };"}) {
    SCOPED_TRACE(page);
    EXPECT_FALSE(YouTubeLink(page, Addresses()).has_value());
  }
}

// The "t" standing before swfArgs is ignored, so T is used; values that are missing come out
// empty, yet a link is still returned.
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

// typed is a watch address; fileName is what MetacafeName is expected to return.
struct MetacafeCase {
  const char* name;
  std::string typed;
  std::string fileName;
};

void PrintTo(const MetacafeCase& testCase, std::ostream* out) { *out << testCase.name; }

class MetacafeNameTest : public ::testing::TestWithParam<MetacafeCase> {};

TEST_P(MetacafeNameTest, CutsTheNameOutOfTheAddress) {
  EXPECT_EQ(MetacafeName(GetParam().typed), GetParam().fileName);
}

// The rows show MetacafeName dropping the number after watch/ together with its slash, then
// deleting the next slash. For example, "1/a/b/c/" gives "ab/c/", and "1822215/" gives "". With no
// slash after the number, the number itself is returned.
std::vector<MetacafeCase> MetacafeCases() {
  return {
      {.name = "NameWithSlash",
       .typed = "http://www.metacafe.com/watch/1822215/paper_illusion/",
       .fileName = "paper_illusion"},
      {.name = "NameWithoutSlash",
       .typed = "http://www.metacafe.com/watch/1822215/paper_illusion",
       .fileName = "paper_illusion"},
      {.name = "MoreAfterTheName",
       .typed = "http://www.metacafe.com/watch/1822215/paper_illusion/extra",
       .fileName = "paper_illusionextra"},
      {.name = "NumberOnly", .typed = "http://www.metacafe.com/watch/1822215", .fileName = "1822215"},
      {.name = "NumberAndSlash", .typed = "http://www.metacafe.com/watch/1822215/", .fileName = ""},
      {.name = "ManyFolders", .typed = "metacafe.com/watch/1/a/b/c/", .fileName = "ab/c/"},
  };
}

INSTANTIATE_TEST_SUITE_P(Addresses, MetacafeNameTest, ::testing::ValuesIn(MetacafeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected address is MetacafeMedia, then /ItemFiles/%5BFrom%20, the MetacafeHost and the text
// that follows the host in the page, ending at .flv. The name is the one passed in, not read from
// the page.
TEST(MetacafeLinkTest, AppendsTheValueAfterTheHostMarkerToThePrefix) {
  const std::string page =
      "\"mediaURL\":\"http%3A%2F%2Fwww.mc.test%5D%5D%2F1822215.flv\",\"gdaKey\":\"abc\"";
  const auto link = MetacafeLink(page, "paper_illusion", Addresses());
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->Address, "http://media.mc.test/ItemFiles/%5BFrom%20www.mc.test%5D%5D%2F1822215.flv");
  EXPECT_EQ(link->Name, "paper_illusion");
}

// Each page holds only part of the closing text seen above: the first has .flv" without ,"gdaKey
// after it, and the second has ","gdaKey without .flv before it. Neither page yields a link.
TEST(MetacafeLinkTest, StartMarkerWithoutEndMarkerIsNoLink) {
  EXPECT_FALSE(MetacafeLink("www.mc.test%5D%2F1.flv\"", "n", Addresses()).has_value());
  EXPECT_FALSE(MetacafeLink("www.mc.test%5D%\",\"gdaKey", "n", Addresses()).has_value());
}

// The address is videoPath, the content path, a slash, the file name and .flv. The doubled slash
// shows that no separator is trimmed.
TEST(BreakLinkTest, JoinsTheFiveParts) {
  const std::string page = "sGlobalFileName='clip'; sGlobalContentFilePath='2008/1/'; "
                           "so.addVariable('videoPath', 'http://media.break.test/dnet/media/');";
  const auto link = BreakLink(page);
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->Address, "http://media.break.test/dnet/media/2008/1//clip.flv");
  EXPECT_EQ(link->Name, "clip");
}

// Missing path values act as empty strings, but an empty or missing sGlobalFileName yields no
// link.
TEST(BreakLinkTest, MissingPathsAddNothingAndAMissingNameIsNoLink) {
  const auto link = BreakLink("sGlobalFileName='clip';");
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->Address, "/clip.flv");
  EXPECT_FALSE(BreakLink("sGlobalFileName='';").has_value());
  EXPECT_FALSE(BreakLink("sGlobalContentFilePath='x'").has_value());
}

// When key is nothing, address keeps its empty default and is never compared.
struct KeyCase {
  const char* name;
  std::string typed;
  std::optional<std::string> key;  // nothing: the address has no key
  std::string address = {};        // of the video, when there is a key
};

void PrintTo(const KeyCase& testCase, std::ostream* out) { *out << testCase.name; }

class FunnyorDieTest : public ::testing::TestWithParam<KeyCase> {};

// The link is checked only when a key is found; FunnyorDieLink takes the key alone and returns a
// link directly rather than an optional one.
TEST_P(FunnyorDieTest, TakesTheKeyInItsOwnCase) {
  const auto key = FunnyorDieKey(GetParam().typed, Addresses());
  EXPECT_EQ(key, GetParam().key);
  if (key) {
    EXPECT_EQ(FunnyorDieLink(*key, Addresses()).Address, GetParam().address);
    EXPECT_EQ(FunnyorDieLink(*key, Addresses()).Name, *key);
  }
}

// The key is everything after the videos/ marker, matched in any letter case but kept in its typed
// case, trailing slash included. The address is FunnyorDieMedia, then /o16/, the key and .flv.
std::vector<KeyCase> KeyCases() {
  return {
      {.name = "LowerCase",
       .typed = "http://www.funnyordie.com/videos/3f716ffebe",
       .key = "3f716ffebe",
       .address = "http://media.fod.test/o16/3f716ffebe.flv"},
      {.name = "Capitals",
       .typed = "HTTP://WWW.FUNNYORDIE.COM/Videos/3F716FFEBE",
       .key = "3F716FFEBE",
       .address = "http://media.fod.test/o16/3F716FFEBE.flv"},
      {.name = "EmptyKey",
       .typed = "http://www.funnyordie.com/videos/",
       .key = "",
       .address = "http://media.fod.test/o16/.flv"},
      {.name = "KeyWithSlash",
       .typed = "http://www.funnyordie.com/videos/3f716ffebe/",
       .key = "3f716ffebe/",
       .address = "http://media.fod.test/o16/3f716ffebe/.flv"},
      {.name = "NoVideosMarker", .typed = "http://www.funnyordie.com/3f716ffebe", .key = std::nullopt},
  };
}

INSTANTIATE_TEST_SUITE_P(Addresses, FunnyorDieTest, ::testing::ValuesIn(KeyCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
