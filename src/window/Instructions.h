#pragma once

#include <string>

#include "sites/BuiltInAddresses.h"

// The two-line instructions below the address box for a site choice (0 search,
// 1 YouTube, 2 Metacafe, 3 Break, 4 FunnyorDie); the lines are separated by a
// lone CR.
std::string InstructionText(int siteChoice, const BuiltInAddresses& addresses);

// The instructions the window starts with: the YouTube ones, with CR LF.
std::string DesignedInstructions(const BuiltInAddresses& addresses);

// The texts of the site choices, in index order.
std::string SiteChoiceText(int siteChoice, const BuiltInAddresses& addresses);

// A domain with its first letter in capitals, as the Break site writes itself.
std::string CapitalisedDomain(const std::string& domain);
