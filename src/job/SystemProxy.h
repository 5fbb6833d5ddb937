#pragma once

#include <string>

// Where a proxy list names the proxy for one protocol. Port 0 means none.
struct ProxyAddress {
  std::string Host;
  int Port = 0;
};

// Picks the entry for protocol out of a proxy list, which is either one
// "host:port" for every protocol or "protocol=host:port" entries joined by ";".
ProxyAddress ProxyFromList(const std::string& list, const std::string& protocol);

// The proxy list made from the conventional environment variables (http_proxy,
// then HTTP_PROXY; https_proxy likewise), as "http=host:port;https=host:port".
// User names and passwords in the variables are dropped.
std::string ProxyListFromEnvironment();
