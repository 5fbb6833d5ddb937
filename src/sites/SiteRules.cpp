/*
 * Turns typed addresses and page text into direct video addresses and file names, and builds the
 * search address. ExtractBetween gives empty text for anything missing, so only a missing required
 * value yields nothing; the others are joined as found.
 */
#include "sites/SiteRules.h"

#include <string_view>

#include "sites/TextRules.h"
#include "text/PercentEncoding.h"

namespace {

// The default branch serves FunnyorDieChoice and every other value.
const std::string& SiteDomain(SiteChoice site, const BuiltInAddresses& addresses) {
  switch (site) {
    case YouTubeChoice:
      return addresses.YouTubeDomain;
    case MetacafeChoice:
      return addresses.MetacafeDomain;
    case BreakChoice:
      return addresses.BreakDomain;
    default:
      return addresses.FunnyorDieDomain;
  }
}

// Letters, digits and the listed marks stay; space, '&', '=', '+' and '#' are encoded, so "cats &
// dogs" becomes "cats%20%26%20dogs".
bool StaysAsTyped(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) {
    return true;
  }
  return std::string_view("-._~:/?@!$'()*,;").find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

bool NamesSite(const std::string& typed, SiteChoice site, const BuiltInAddresses& addresses) {
  return Contains(LowerAscii(typed), SiteDomain(site, addresses));
}

std::string EncodeKeywords(const std::string& keywords) {
  return PercentEncode(keywords, StaysAsTyped);
}

std::string SearchAddress(const std::string& keywords, const BuiltInAddresses& addresses) {
  return addresses.SearchPage + "/index.html?cx=" + addresses.SearchEngineId +
         "&cof=FORID%3A11&q=" + EncodeKeywords(keywords);
}

std::optional<VideoLink> YouTubeLink(const std::string& pageText, const BuiltInAddresses& addresses) {
  // The section ends at the first "};" after its start; each value is then looked for only inside
  // it.
  const std::string section = ExtractBetween(pageText, "var swfArgs", "};");
  if (section.empty()) {
    return std::nullopt;
  }
  const std::string videoId = ExtractBetween(section, "video_id\": \"", "\",");
  // This value is unquoted, so it runs to the next comma.
  const std::string l = ExtractBetween(section, "l\": ", ",");
  const std::string t = ExtractBetween(section, "t\": \"", "\",");
  const std::string sk = ExtractBetween(section, "sk\": \"", "\",");
  return VideoLink{addresses.YouTubeSite + "/get_video?video_id=" + videoId + "&l=" + l +
                       "&t=" + t + "&s=" + sk,
                   videoId};
}

// Example: ".../watch/123/funny_cat/" keeps "123/funny_cat/", drops through the first slash to
// "funny_cat/", then removes the next slash, giving "funny_cat".
std::string MetacafeName(const std::string& typed) {
  const std::string marker = "watch/";
  const auto watch = typed.find(marker);
  std::string name = watch == std::string::npos ? typed : typed.substr(watch + marker.size());
  if (const auto item = name.find('/'); item != std::string::npos) {
    name.erase(0, item + 1);
  }
  if (const auto slash = name.find('/'); slash != std::string::npos) {
    name.erase(slash, 1);
  }
  return name;
}

std::optional<VideoLink> MetacafeLink(const std::string& pageText, const std::string& name,
                                      const BuiltInAddresses& addresses) {
  // The value after the host marker, up to the quote of the next field, is put back after the same
  // marker in the media address.
  const std::string value =
      ExtractBetween(pageText, addresses.MetacafeHost + "%5D%", "\",\"gdaKey");
  if (value.empty()) {
    return std::nullopt;
  }
  return VideoLink{addresses.MetacafeMedia + "/ItemFiles/%5BFrom%20" + addresses.MetacafeHost +
                       "%5D%" + value,
                   name};
}

std::optional<VideoLink> BreakLink(const std::string& pageText) {
  const std::string fileName = ExtractBetween(pageText, "sGlobalFileName='", "'");
  if (fileName.empty()) {
    return std::nullopt;
  }
  // Only the file name is required; these two paths may come back empty and are joined as found.
  const std::string contentPath = ExtractBetween(pageText, "sGlobalContentFilePath='", "'");
  const std::string videoPath = ExtractBetween(pageText, "videoPath', '", "'");
  return VideoLink{videoPath + contentPath + "/" + fileName + ".flv", fileName};
}

std::optional<std::string> FunnyorDieKey(const std::string& typed, const BuiltInAddresses& addresses) {
  // Lower-casing keeps every byte in its place, so a position in the copy is
  // the same position in the typed text.
  const std::string marker = addresses.FunnyorDieDomain + "/videos/";
  const auto at = LowerAscii(typed).find(marker);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  // The key is everything after the marker, any query or trailing text included.
  return typed.substr(at + marker.size());
}

VideoLink FunnyorDieLink(const std::string& key, const BuiltInAddresses& addresses) {
  return VideoLink{addresses.FunnyorDieMedia + "/o16/" + key + ".flv", key};
}
