#pragma once

#include <string>
#include <string_view>

// Text as it may stand in a web address: every byte for which keep(byte) is
// false is written as "%" and two upper-case hex digits; the rest stay as
// they are. Header-only, so that the engine and the rules of text, which
// depend on nothing of each other, share the one spelling.
template <typename KeepByte>
std::string PercentEncode(std::string_view text, KeepByte keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (keep(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}
