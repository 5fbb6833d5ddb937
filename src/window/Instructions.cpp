/*
 * Builds the user-facing text that depends on the chosen site: the two-line instructions under the
 * address box and the names in the site list. Site hosts come from BuiltInAddresses, so the
 * wording stays fixed while the hosts can vary. InstructionText joins its lines with a lone CR,
 * while DesignedInstructions uses CR LF for the text the window starts with.
 */
#include "window/Instructions.h"

namespace {

std::string YouTubeFirstLine() { return "Paste YouTube URL into the text field above and click Go."; }

std::string YouTubeExample(const BuiltInAddresses& addresses) {
  return "For example: " + addresses.YouTubeSite + "/watch?v=7tL4ENF1XAI";
}

}  // namespace

// Only an ASCII lowercase first letter changes, so "example.com" becomes "Example.com", while an
// empty or already capitalised domain comes back unchanged.
std::string CapitalisedDomain(const std::string& domain) {
  std::string result = domain;
  if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') {
    result[0] = static_cast<char>(result[0] - 'a' + 'A');
  }
  return result;
}

std::string InstructionText(SiteChoice siteChoice, const BuiltInAddresses& addresses) {
  switch (siteChoice) {
    case SearchChoice:
      return "Type any keywords into the text field above and click Go.\r"
             "For example: 50 cents music, make money, funny video, etc";
    case YouTubeChoice:
      return YouTubeFirstLine() + "\r" + YouTubeExample(addresses);
    case MetacafeChoice:
      return "Paste Metacafe video URL into the text field above and click Go.\rFor example: " +
             addresses.MetacafeSite + "/watch/1822215/paper_illusion/";
    case BreakChoice:
      return "Paste " + CapitalisedDomain(addresses.BreakDomain) +
             " video URL into the text field above and click Go.\rFor example: " +
             addresses.BreakSite + "/index/awareness-test.html";
    case FunnyorDieChoice:
      return "Paste " + addresses.FunnyorDieDomain +
             " video URL into the text field above and click Go.\rFor example: " +
             addresses.FunnyorDieSite + "/videos/3f716ffebe";
    // A value outside the five choices gives empty instructions rather than failing.
    default:
      return {};
  }
}

std::string DesignedInstructions(const BuiltInAddresses& addresses) {
  return YouTubeFirstLine() + "\r\n" + YouTubeExample(addresses);
}

std::string SiteChoiceText(SiteChoice siteChoice, const BuiltInAddresses& addresses) {
  switch (siteChoice) {
    case SearchChoice:
      return "Search Any Videos";
    case YouTubeChoice:
      return "YouTube";
    case MetacafeChoice:
      return "Metacafe";
    case BreakChoice:
      // Spelled from the domain, so the list entry matches the capitalised name used in the Break
      // instructions.
      return CapitalisedDomain(addresses.BreakDomain);
    case FunnyorDieChoice:
      return "FunnyorDie";
    default:
      return {};
  }
}
