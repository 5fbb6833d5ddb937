#pragma once

#include <string>

#include "sites/BuiltInAddresses.h"
#include "sites/SiteRules.h"

// The two-line instructions below the address box for a site choice; the
// lines are separated by a lone CR.
std::string InstructionText(SiteChoice siteChoice, const BuiltInAddresses& addresses);

// The instructions the window starts with: the YouTube ones, with CR LF.
std::string DesignedInstructions(const BuiltInAddresses& addresses);

// The text of a site choice in the site list.
std::string SiteChoiceText(SiteChoice siteChoice, const BuiltInAddresses& addresses);

// A domain with its first letter in capitals, as the Break site writes itself.
std::string CapitalisedDomain(const std::string& domain);
