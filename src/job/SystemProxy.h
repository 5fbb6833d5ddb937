#pragma once

#include <string>

#include "platform/HttpClient.h"

// Where a proxy list names the proxy for one protocol. Port 0 means none.
struct ProxyAddress {
  ProxyType Kind = ProxyType::Http;
  std::string Host;
  int Port = 0;
  std::string Bypass;  // hosts reached without the proxy, as BypassesProxy reads it
};

// Picks the entry for protocol out of a proxy list, which is either one
// "host:port" for every protocol or "protocol=host:port" entries joined by
// ";". A list of entries that names no entry for protocol, in any letter
// case, gives no proxy. An entry may begin with "socks4://", "socks4a://",
// "socks5://" or "socks5h://" for a SOCKS proxy, and "[address]" holds an
// IPv6 address.
ProxyAddress ProxyFromList(const std::string& list, const std::string& protocol);

// The proxy list made from the conventional environment variables, as
// "http=host:port" from http_proxy (or HTTP_PROXY); empty without one. Only
// the http entry is made, since downloads ask for no other. User names and
// passwords in the variable are dropped.
std::string ProxyListFromEnvironment();

// The hosts that skip the proxy, from no_proxy (or NO_PROXY), as curl reads them.
std::string ProxyBypassFromEnvironment();
