#pragma once

#include <ostream>

#include "platform/HttpClient.h"

// A proxy kind by name, for test names and failure messages.
inline const char* ProxyTypeName(ProxyType type) {
  switch (type) {
    case ProxyType::Http: return "Http";
    case ProxyType::Socks4: return "Socks4";
    case ProxyType::Socks4a: return "Socks4a";
    case ProxyType::Socks5: return "Socks5";
    case ProxyType::Socks5h: return "Socks5h";
  }
  return "Unknown";
}

// Found by argument-dependent lookup, so it lives in the namespace of ProxyType.
inline void PrintTo(ProxyType type, std::ostream* out) { *out << ProxyTypeName(type); }
