#pragma once

#include <optional>
#include <string>

#include "sites/BuiltInAddresses.h"

// How each site's typed address or page yields the direct address of the
// video file and the name to save it under.

// Site choices, by index of the site list.
enum SiteChoice { SearchChoice = 0, YouTubeChoice, MetacafeChoice, BreakChoice, FunnyorDieChoice };

struct VideoLink {
  std::string Address;  // the video file's direct address, values as found
  std::string Name;     // the file name, before it is made safe
};

// Whether the typed text names the site's domain, in any letter case.
bool NamesSite(const std::string& typed, SiteChoice site, const BuiltInAddresses& addresses);

// The search page's address with the keywords as the value of "q".
std::string SearchAddress(const std::string& keywords, const BuiltInAddresses& addresses);

// Keywords made safe for a query value: only what would change the query's
// meaning or cannot stand in an address is percent-encoded.
std::string EncodeKeywords(const std::string& keywords);

// From the player-arguments section of a YouTube page; nothing when the page
// has no such section.
std::optional<VideoLink> YouTubeLink(const std::string& pageText, const BuiltInAddresses& addresses);

// The file name cut out of a Metacafe address that contains "watch/".
std::string MetacafeName(const std::string& typed);
// Nothing when the page does not hold the video's item path.
std::optional<VideoLink> MetacafeLink(const std::string& pageText, const std::string& name,
                                      const BuiltInAddresses& addresses);

// Nothing when the page does not name the video file.
std::optional<VideoLink> BreakLink(const std::string& pageText);

// The video key after the "/videos/" marker of a FunnyorDie address, in its
// own letter case; nothing when the address lacks the marker in any case.
std::optional<std::string> FunnyorDieKey(const std::string& typed, const BuiltInAddresses& addresses);
VideoLink FunnyorDieLink(const std::string& key, const BuiltInAddresses& addresses);
