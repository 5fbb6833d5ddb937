/*
 * Byte-level text helpers that the site rules match pages and addresses with.
 */
#include "sites/TextRules.h"

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string ExtractBetween(const std::string& Source, const std::string& StartMarker,
                           const std::string& EndMarker) {
  // An empty marker would be found at once by find; it gives empty text like a missing one.
  if (StartMarker.empty() || EndMarker.empty()) {
    return {};
  }
  const auto start = Source.find(StartMarker);
  if (start == std::string::npos) {
    return {};
  }
  const auto valueStart = start + StartMarker.size();
  // The end is searched only after the start marker, so "a" to "a" in "xaya" gives "y".
  const auto end = Source.find(EndMarker, valueStart);
  if (end == std::string::npos) {
    return {};
  }
  return Source.substr(valueStart, end - valueStart);
}

std::string PageText(std::string_view content) {
  // With no zero byte, find gives npos and substr keeps the whole content.
  content = content.substr(0, content.find('\0'));
  std::string text;
  text.reserve(content.size());
  for (const char c : content) {
    if (c != '\r' && c != '\n') {
      text += c;
    }
  }
  return text;
}
