#include "job/SystemProxy.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "job/TGetPage.h"

#ifdef _WIN32
#include <windows.h>
#include <wininet.h>

#include <vector>
#endif

namespace {

// The port text read as a whole number after any leading blanks; 0 when it
// is empty or not wholly a number.
int ParsePort(const std::string& text) {
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) {
    return 0;
  }
  std::size_t end = start;
  if (text[end] == '+' || text[end] == '-') {
    ++end;
  }
  const std::size_t digits = end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
    ++end;
  }
  if (end != text.size() || end == digits || end - digits > 10) {
    return 0;
  }
  const long long value = std::strtoll(text.c_str() + start, nullptr, 10);
  if (value < INT32_MIN || value > INT32_MAX) {
    return 0;
  }
  return static_cast<int>(value);
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// The schemes that a proxy entry may begin with, and how each is spoken to.
struct ProxyScheme {
  const char* prefix;
  ProxyType kind;
};
constexpr ProxyScheme kProxySchemes[] = {
    {"http://", ProxyType::Http},       {"socks4://", ProxyType::Socks4},
    {"socks4a://", ProxyType::Socks4a}, {"socks5://", ProxyType::Socks5},
    {"socks5h://", ProxyType::Socks5h},
};

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
      return false;
    }
  }
  return true;
}

const ProxyScheme* SchemeAtStart(const std::string& text) {
  for (const auto& scheme : kProxySchemes) {
    if (StartsWithNoCase(text, scheme.prefix)) {
      return &scheme;
    }
  }
  return nullptr;
}

// Takes a known scheme off the front of entry and says how the proxy is
// spoken to; without one it is an HTTP proxy.
ProxyType TakeScheme(std::string& entry) {
  const ProxyScheme* scheme = SchemeAtStart(entry);
  if (scheme == nullptr) {
    return ProxyType::Http;
  }
  entry.erase(0, std::string_view(scheme->prefix).size());
  return scheme->kind;
}

// Whether a list of "protocol=..." entries has none for protocol, in any
// letter case. A single "host:port" for every protocol has no "=" at all.
bool NamesOtherProtocolsOnly(const std::string& list, const std::string& protocol) {
  bool entries = false;
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto end = std::min(list.find_first_of("; \t", start), list.size());
    const std::string entry = list.substr(start, end - start);
    if (const auto equals = entry.find('='); equals != std::string::npos) {
      entries = true;
      if (LowerAscii(entry.substr(0, equals)) == LowerAscii(protocol)) {
        return false;
      }
    }
    start = end + 1;
  }
  return entries;
}

// Whether "host:port" or "[address]:port" gives a port.
bool HasPort(const std::string& entry) {
  const auto bracket = entry.rfind(']');
  return entry.find(':', bracket == std::string::npos ? 0 : bracket) != std::string::npos;
}

// "scheme://user:password@host:port/path" made into an entry of a proxy list,
// "host:port", with a SOCKS scheme kept in front. A variable without a port
// names the port that curl assumes for proxies, 1080.
std::string ProxyEntryFromVariable(std::string value) {
  std::string socks;
  if (const ProxyScheme* scheme = SchemeAtStart(value); scheme && scheme->kind != ProxyType::Http) {
    socks = scheme->prefix;
  }
  if (const auto end = value.find("://"); end != std::string::npos) {
    value.erase(0, end + 3);
  }
  if (const auto path = value.find('/'); path != std::string::npos) {
    value.erase(path);
  }
  if (const auto credentials = value.rfind('@'); credentials != std::string::npos) {
    value.erase(0, credentials + 1);
  }
  if (value.empty()) {
    return value;
  }
  if (!HasPort(value)) {
    value += ":1080";
  }
  return socks + value;
}

std::string FirstVariable(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return value;
    }
  }
  return {};
}

}  // namespace

ProxyAddress ProxyFromList(const std::string& list, const std::string& protocol) {
  ProxyAddress result;
  if (list.empty()) {
    return result;
  }
  std::string entry = list;
  const std::string marker = protocol + "=";
  if (const auto at = list.find(marker); at != std::string::npos) {
    const auto start = at + marker.size();
    const auto end = list.find(';', start);
    entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
  } else if (NamesOtherProtocolsOnly(list, protocol)) {
    // Sounder than taking the whole list as the entry, which would name a
    // host such as "ftp=ftphost": no entry for protocol, no proxy.
    return result;
  }
  const ProxyType kind = TakeScheme(entry);
  std::string host;
  if (!entry.empty() && entry.front() == '[') {
    const auto close = entry.find(']');
    if (close == std::string::npos) {
      return result;
    }
    host = entry.substr(1, close - 1);
    entry.erase(0, close + 1);
    if (entry.empty() || entry.front() != ':') {
      return result;
    }
    entry.erase(0, 1);
  } else {
    const auto colon = entry.find(':');
    if (colon == std::string::npos) {
      return result;
    }
    host = entry.substr(0, colon);
    entry.erase(0, colon + 1);
  }
  result.Kind = kind;
  result.Host = host;
  result.Port = ParsePort(entry);
  return result;
}

std::string ProxyListFromEnvironment() {
  const std::string entry = ProxyEntryFromVariable(FirstVariable("http_proxy", "HTTP_PROXY"));
  return entry.empty() ? entry : "http=" + entry;
}

std::string ProxyBypassFromEnvironment() { return FirstVariable("no_proxy", "NO_PROXY"); }

#ifdef _WIN32
std::string TGetPage::GetSystemProxy() {
  // The answer also holds the bypass list, which can outgrow the usual 4096
  // bytes; the call then says how much it needs, and is asked once more.
  DWORD length = 4096;
  std::vector<unsigned char> buffer(length);
  BOOL answered = InternetQueryOptionA(nullptr, INTERNET_OPTION_PROXY, buffer.data(), &length);
  if (!answered && GetLastError() == ERROR_INSUFFICIENT_BUFFER && length > buffer.size()) {
    buffer.resize(length);
    answered = InternetQueryOptionA(nullptr, INTERNET_OPTION_PROXY, buffer.data(), &length);
  }
  if (!answered) {
    return {};
  }
  const auto* info = reinterpret_cast<const INTERNET_PROXY_INFO*>(buffer.data());
  if (info->dwAccessType != INTERNET_OPEN_TYPE_PROXY || info->lpszProxy == nullptr) {
    return {};
  }
  return reinterpret_cast<const char*>(info->lpszProxy);
}
#else
std::string TGetPage::GetSystemProxy() { return ProxyListFromEnvironment(); }
#endif

ProxyAddress TGetPage::GetProxyFor(const std::string& protocol) {
  ProxyAddress proxy = ProxyFromList(GetSystemProxy(), protocol);
#ifndef _WIN32
  proxy.Bypass = ProxyBypassFromEnvironment();
#endif
  return proxy;
}
