#pragma once

#include <string>
#include <string_view>

// Rules over page and address text. Strings hold bytes in the local encoding;
// every search is for the first occurrence and compares bytes exactly.

// Lower-cases the letters A to Z and nothing else.
std::string LowerAscii(std::string text);

bool Contains(std::string_view text, std::string_view part);

// The text between the first StartMarker and the first EndMarker after it;
// empty when either is missing or empty.
std::string ExtractBetween(const std::string& Source, const std::string& StartMarker,
                           const std::string& EndMarker);

// A page as the markers are matched against it: its bytes up to the first
// zero byte, with every CR and LF removed.
std::string PageText(std::string_view content);
