#pragma once

#include <string>

// Every web address and site name the program has built in. The window takes
// one at construction; tests hand it loopback addresses. Not a user setting.
struct BuiltInAddresses {
  // Registered domains that the Go command looks for in the typed text.
  std::string YouTubeDomain = "youtube.com";
  std::string MetacafeDomain = "metacafe.com";
  std::string BreakDomain = "break.com";
  std::string FunnyorDieDomain = "funnyordie.com";

  // Scheme and host of each site's pages, as in the example addresses.
  std::string YouTubeSite = "http://www.youtube.com";
  std::string MetacafeSite = "http://www.metacafe.com";
  std::string BreakSite = "http://www.break.com";
  std::string FunnyorDieSite = "http://www.funnyordie.com";

  // Where the video files themselves are fetched from.
  std::string MetacafeHost = "www.metacafe.com";
  std::string MetacafeMedia = "http://akvideos.metacafe.com";
  std::string FunnyorDieMedia = "http://videos.funnyordie.com";

  // The maker's video search and web site, and the donation page.
  std::string SearchPage = "http://search.vantorel.com";
  std::string SearchEngineId = "vantorel-video-search";
  std::string MakerSite = "http://www.vantorel.com";
  std::string MakerSiteText = "www.vantorel.com";
  std::string DonationPage = "https://www.paypal.com";
  std::string DonationPayee = "donate%40vantorel.com";
};
