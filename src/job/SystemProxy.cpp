#include "job/SystemProxy.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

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

// "scheme://user:password@host:port/path" made into "host:port". A variable
// without a port names the port that libcurl assumes for proxies, 1080.
std::string ProxyEntryFromVariable(std::string value) {
  if (const auto scheme = value.find("://"); scheme != std::string::npos) {
    value.erase(0, scheme + 3);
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
  if (value.find(':') == std::string::npos) {
    value += ":1080";
  }
  return value;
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
  }
  const auto colon = entry.find(':');
  if (colon == std::string::npos) {
    return result;
  }
  result.Host = entry.substr(0, colon);
  result.Port = ParsePort(entry.substr(colon + 1));
  return result;
}

std::string ProxyListFromEnvironment() {
  std::string list;
  const std::pair<const char*, std::string> entries[] = {
      {"http", ProxyEntryFromVariable(FirstVariable("http_proxy", "HTTP_PROXY"))},
      {"https", ProxyEntryFromVariable(FirstVariable("https_proxy", "HTTPS_PROXY"))},
  };
  for (const auto& [protocol, entry] : entries) {
    if (entry.empty()) {
      continue;
    }
    if (!list.empty()) {
      list += ';';
    }
    list += protocol;
    list += '=';
    list += entry;
  }
  return list;
}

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

void TGetPage::GetProxyFor(const std::string& protocol, std::string& Host, int& Port) {
  const ProxyAddress proxy = ProxyFromList(GetSystemProxy(), protocol);
  Host = proxy.Host;
  Port = proxy.Port;
}
