/*
 * Rewrites a name so a file system can hold it: forbidden and control bytes become underscores,
 * then a reserved device stem gets a leading underscore.
 */
#include "sites/SafeFileName.h"

#include "sites/TextRules.h"

#include <array>
#include <string_view>

namespace {

bool IsForbidden(unsigned char byte) {
  return byte < 32 || std::string_view("\\/:*?\"<>|").find(static_cast<char>(byte)) != std::string_view::npos;
}

bool IsDeviceName(const std::string& stem) {
  static constexpr std::array<std::string_view, 22> devices = {
      "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
      "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
  const std::string lower = LowerAscii(stem);
  for (const std::string_view device : devices) {
    if (lower == device) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string SafeFileName(const std::string& Name) {
  std::string result = Name;
  for (char& c : result) {
    if (IsForbidden(static_cast<unsigned char>(c))) {
      c = '_';
    }
  }
  // The stem is all before the first dot, or the whole name: "Con.flv" matches case-blind and
  // becomes "_Con.flv".
  if (IsDeviceName(result.substr(0, result.find('.')))) {
    result.insert(result.begin(), '_');
  }
  return result;
}
