#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include "text/PercentEncoding.h"

namespace {

using Clock = std::chrono::steady_clock;

// OnWork reports each piece as libcurl hands it over, and promises pieces of
// at most 32 KiB.
static_assert(CURL_MAX_WRITE_SIZE <= 32768);

// libcurl reads the socket into a buffer this large, so a fast body costs few
// reads; the pieces it hands over stay at CURL_MAX_WRITE_SIZE.
constexpr long kReceiveBuffer = 1L << 20;  // bytes
static_assert(kReceiveBuffer <= CURL_MAX_READ_SIZE);

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw HttpError("The network library could not be initialised");
    }
  });
}

// Bytes that may not appear on a request line. Blanks and bytes above 127 are
// sent percent-encoded; control bytes make the address unusable, since they
// could end the request line and start a header of their own.
std::string SendableAddress(std::string_view address) {
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      throw HttpError("The address contains a control character");
    }
  }
  return PercentEncode(address, [](unsigned char byte) { return byte != ' ' && byte < 0x80; });
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// The value of a header line "Name: value\r\n" when its name is `name`.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
  if (!StartsWithNoCase(line, name) || line.size() <= name.size() || line[name.size()] != ':') {
    return std::nullopt;
  }
  return Trim(line.substr(name.size() + 1));
}

// A whole number of 0 or more; -1 for any other text.
std::int64_t ParseLength(std::string_view text) {
  if (text.empty() || text.size() > 18) {
    return -1;
  }
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return -1;
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

// The second word of a status line read as a whole number; -1 when it is not.
int ParseStatus(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) {
    return -1;
  }
  std::string_view word = line.substr(space + 1);
  word = word.substr(0, word.find_first_of(" \r\n"));
  const std::int64_t status = ParseLength(word.substr(0, 9));
  return word.size() > 9 ? -1 : static_cast<int>(status);
}

// --- Addresses, through libcurl's URL parser -------------------------------

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Flags that take an address as it stands: dot segments stay, any scheme is
// accepted (an https one then fails at the request, as it should).
constexpr unsigned int kAsItStands = CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME;

UrlHandle ParseUrl(const std::string& address) {
  UrlHandle url(curl_url());
  if (!url) {
    throw HttpError("Out of memory");
  }
  if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), kAsItStands) != CURLUE_OK) {
    throw HttpError("The address is not valid: " + address);
  }
  return url;
}

std::string UrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
    return {};
  }
  std::string result(text);
  curl_free(text);
  return result;
}

std::string HostOf(CURLU* url) {
  std::string host = UrlPart(url, CURLUPART_HOST);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

// The address of a redirect: a Location with a scheme stands as it is; any
// other is resolved against the address that was answered.
std::string RedirectTarget(const std::string& current, const std::string& location) {
  UrlHandle absolute(curl_url());
  if (absolute &&
      curl_url_set(absolute.get(), CURLUPART_URL, location.c_str(), kAsItStands) == CURLUE_OK) {
    return location;
  }
  UrlHandle url = ParseUrl(current);
  if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    throw HttpError("The redirect's address is not valid: " + location);
  }
  return UrlPart(url.get(), CURLUPART_URL);
}

// What the request line carries through an HTTP proxy: the absolute address
// with its port always written, without credentials or fragment. libcurl
// itself would leave out a port of 80.
std::string ProxyRequestTarget(const std::string& address) {
  UrlHandle url = ParseUrl(address);
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return UrlPart(url.get(), CURLUPART_URL, CURLU_DEFAULT_PORT);
}

// --- Set-Cookie2 -------------------------------------------------------------

// Splits text at each separator that stands outside double quotes.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '"') {
      quoted = !quoted;
    } else if (text[at] == separator && !quoted) {
      pieces.push_back(text.substr(start, at - start));
      start = at + 1;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string_view Unquoted(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

// One cookie of a Set-Cookie2 header (RFC 2965) as a line of libcurl's cookie
// file format, the form in which its store takes cookies from outside; nothing
// when the answering host may not set it. libcurl reads Set-Cookie only.
std::optional<std::string> CookieFileLine(std::string_view cookie, const std::string& host,
                                          const std::string& requestPath) {
  const std::vector<std::string_view> parts = SplitOutsideQuotes(cookie, ';');
  const std::string_view pair = Trim(parts.front());
  const auto equals = pair.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    return std::nullopt;
  }
  const std::string_view name = Trim(pair.substr(0, equals));
  const std::string_view value = Trim(pair.substr(equals + 1));

  std::string domain = LowerAscii(host);
  bool coversSubdomains = false;
  std::string path = requestPath.substr(0, requestPath.rfind('/'));
  if (path.empty()) {
    path = "/";
  }
  bool secure = false;
  std::int64_t expires = 0;  // 0: for the client's life
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view attribute = Trim(parts[i]);
    const auto assign = attribute.find('=');
    const std::string key = LowerAscii(Trim(attribute.substr(0, assign)));
    const std::string_view given =
        assign == std::string_view::npos ? std::string_view() : Unquoted(Trim(attribute.substr(assign + 1)));
    if (key == "domain") {
      std::string wanted = LowerAscii(given);
      if (!wanted.empty() && wanted.front() == '.') {
        wanted.erase(0, 1);
      }
      const bool own = wanted == domain;
      const bool parent = domain.size() > wanted.size() + 1 && wanted.find('.') != std::string::npos &&
                          domain.compare(domain.size() - wanted.size() - 1, std::string::npos,
                                         "." + wanted) == 0;
      if (!own && !parent) {
        return std::nullopt;
      }
      domain = wanted;
      coversSubdomains = true;
    } else if (key == "path" && !given.empty()) {
      path = std::string(given);
    } else if (key == "max-age") {
      const std::int64_t seconds = ParseLength(given);
      if (seconds == 0) {
        expires = 1;  // long past: the store drops the cookie
      } else if (seconds > 0) {
        expires = static_cast<std::int64_t>(std::time(nullptr)) + seconds;
      }
    } else if (key == "secure") {
      secure = true;
    }
  }

  std::string line = domain + '\t' + (coversSubdomains ? "TRUE" : "FALSE") + '\t' + path + '\t' +
                     (secure ? "TRUE" : "FALSE") + '\t' + std::to_string(expires) + '\t' +
                     std::string(name) + '\t' + std::string(value);
  if (line.find_first_of("\r\n") != std::string::npos ||
      std::count(line.begin(), line.end(), '\t') != 6) {
    return std::nullopt;
  }
  return line;
}

// --- Proxy bypass ------------------------------------------------------------

struct IpAddress {
  int family = 0;  // AF_INET or AF_INET6
  unsigned char bytes[16] = {};
  int Bits() const { return family == AF_INET ? 32 : 128; }
};

std::optional<IpAddress> ParseIp(const std::string& text) {
  IpAddress address;
  for (const int family : {AF_INET, AF_INET6}) {
    if (inet_pton(family, text.c_str(), address.bytes) == 1) {
      address.family = family;
      return address;
    }
  }
  return std::nullopt;
}

// Whether the first `bits` bits of both addresses agree; 0 bits means all.
bool SameNetwork(const IpAddress& a, const IpAddress& b, int bits) {
  if (a.family != b.family || bits < 0 || bits > a.Bits()) {
    return false;
  }
  if (bits == 0) {
    bits = a.Bits();
  }
  const int whole = bits / 8;
  if (std::memcmp(a.bytes, b.bytes, static_cast<std::size_t>(whole)) != 0) {
    return false;
  }
  const int rest = bits % 8;
  const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return rest == 0 || ((a.bytes[whole] ^ b.bytes[whole]) & mask) == 0;
}

bool NameCovers(std::string_view pattern, std::string_view name) {
  if (!pattern.empty() && pattern.back() == '.') {
    pattern.remove_suffix(1);
  }
  if (!pattern.empty() && pattern.front() == '.') {
    pattern.remove_prefix(1);
  }
  if (pattern.empty() || pattern.size() > name.size()) {
    return false;
  }
  if (pattern.size() == name.size()) {
    return EqualNoCase(pattern, name);
  }
  return name[name.size() - pattern.size() - 1] == '.' &&
         EqualNoCase(pattern, name.substr(name.size() - pattern.size()));
}

// --- One request ---------------------------------------------------------------

enum class Outcome {
  Open,      // still being read, or ended by libcurl
  Redirect,  // has a Location; its body is not needed
  Complete,  // the whole announced body is in
  Refused,   // neither a success nor a redirect
};

}  // namespace

bool BypassesProxy(const std::string& host, const std::string& noProxy) {
  if (noProxy.empty() || host.empty()) {
    return false;
  }
  if (noProxy == "*") {
    return true;
  }
  std::string name = host;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  if (name.empty()) {
    return false;
  }
  const std::optional<IpAddress> address = ParseIp(name);
  std::string_view hostName = name;
  if (!address && hostName.back() == '.') {
    hostName.remove_suffix(1);
  }
  std::string_view rest = noProxy;
  while (!rest.empty()) {
    const auto end = rest.find_first_of(", \t");
    const std::string_view pattern = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (pattern.empty()) {
      continue;
    }
    if (!address) {
      if (NameCovers(pattern, hostName)) {
        return true;
      }
      continue;
    }
    // The digits after "/" as curl reads them: none count as 0, that is the
    // whole address.
    const auto slash = pattern.find('/');
    int bits = 0;
    if (slash != std::string_view::npos) {
      for (const char c : pattern.substr(slash + 1)) {
        if (c < '0' || c > '9' || bits > 128) {
          break;
        }
        bits = bits * 10 + (c - '0');
      }
    }
    const std::optional<IpAddress> network = ParseIp(std::string(pattern.substr(0, slash)));
    if (network && SameNetwork(*address, *network, bits)) {
      return true;
    }
  }
  return false;
}

// The state of one request, shared with libcurl's callbacks on the same thread.
struct HttpClient::Transfer {
  Transfer(HttpClient& owner, ByteSink& target) : client(owner), sink(target) {}

  HttpClient& client;
  ByteSink& sink;
  std::exception_ptr failure;  // thrown inside a callback, rethrown by Get

  // The answer being read; each status line starts a new one.
  int status = 0;
  std::string location;
  std::int64_t announcedLength = -1;  // -1: not a whole number, or not given
  bool chunked = false;
  Outcome outcome = Outcome::Open;
  std::vector<std::string> cookies2;  // Set-Cookie2 values of every answer

  bool writingBody = false;
  std::int64_t received = 0;

  // The read time-out runs from the moment a request has been sent, and again
  // from each arrival of data; setting up a connection has its own limit.
  bool awaitingData = false;
  Clock::time_point lastData{};

  void OnRequestSent() {
    awaitingData = true;
    lastData = Clock::now();
  }
  void OnDataArrived() { lastData = Clock::now(); }
  void OnConnecting() { awaitingData = false; }

  bool BodyHasLength() const { return !chunked && announcedLength >= 0; }

  // Returns false to end the transfer: libcurl reads no further.
  bool OnHeaderLine(std::string_view line) {
    if (writingBody) {
      return true;  // trailers after a chunked body
    }
    if (StartsWithNoCase(line, "HTTP/")) {
      status = ParseStatus(line);
      location.clear();
      announcedLength = -1;
      chunked = false;
      // libcurl would pass over any interim answer; only 100 may be passed.
      if (status > 100 && status < 200) {
        outcome = Outcome::Refused;
        return false;
      }
      return true;
    }
    if (const auto length = HeaderValue(line, "Content-Length")) {
      announcedLength = ParseLength(*length);
    } else if (const auto encoding = HeaderValue(line, "Transfer-Encoding")) {
      chunked = encoding->find("chunked") != std::string_view::npos;
    } else if (const auto target = HeaderValue(line, "Location")) {
      location = *target;
    } else if (const auto cookie = HeaderValue(line, "Set-Cookie2")) {
      cookies2.emplace_back(*cookie);
    } else if (Trim(line).empty() && status != 100) {
      return OnHeadersEnd();
    }
    return true;
  }

  // The body of a redirect or of a refusal is not read: the connection is not
  // kept for another request anyway.
  bool OnHeadersEnd() {
    if (!location.empty()) {
      outcome = Outcome::Redirect;
      return false;
    }
    if (status < 200 || status > 299) {
      outcome = Outcome::Refused;
      return false;
    }
    writingBody = true;
    if (client.OnWorkBegin) {
      client.OnWorkBegin(BodyHasLength() ? announcedLength : 0);
    }
    if (status == 204 || (BodyHasLength() && announcedLength == 0)) {
      outcome = Outcome::Complete;
      return false;
    }
    return true;
  }

  // Returns false to end the transfer. libcurl itself reads every body until
  // the server closes, since it is told to ignore Content-Length (which it
  // would refuse when it is not a number); the length is kept here.
  bool OnBody(const char* data, std::size_t size) {
    if (!writingBody || client.disconnected_) {
      return false;
    }
    if (BodyHasLength()) {
      size = static_cast<std::size_t>((std::min<std::int64_t>)(
          static_cast<std::int64_t>(size), announcedLength - received));
    }
    if (size > 0) {
      sink.Write(data, size);
      received += static_cast<std::int64_t>(size);
      if (client.OnWork) {
        client.OnWork(received);
      }
    }
    if (BodyHasLength() && received == announcedLength) {
      outcome = Outcome::Complete;
      return false;
    }
    return true;
  }
};

namespace {

using Transfer = HttpClient::Transfer;

// A count other than the one handed in makes libcurl end the transfer.
size_t HeaderCallback(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  try {
    return transfer.OnHeaderLine(std::string_view(data, size * count)) ? size * count : 0;
  } catch (...) {
    transfer.failure = std::current_exception();
    return 0;
  }
}

size_t WriteCallback(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  try {
    return transfer.OnBody(data, size * count) ? size * count : 0;
  } catch (...) {
    transfer.failure = std::current_exception();
    return 0;
  }
}

// libcurl reports what goes over the wire here; it tells when a request has
// been sent and when data arrives, for the read time-out.
int DebugCallback(CURL*, curl_infotype type, char*, size_t, void* context) {
  if (context == nullptr) {
    return 0;
  }
  auto& transfer = *static_cast<Transfer*>(context);
  switch (type) {
    case CURLINFO_HEADER_OUT:
      transfer.OnRequestSent();
      break;
    case CURLINFO_HEADER_IN:
    case CURLINFO_DATA_IN:
      transfer.OnDataArrived();
      break;
    default:
      break;
  }
  return 0;
}

curl_socket_t OpenSocketCallback(void* context, curlsocktype, curl_sockaddr* address) {
  if (context != nullptr) {
    static_cast<Transfer*>(context)->OnConnecting();
  }
  return socket(address->family, address->socktype, address->protocol);
}

void Check(CURLcode code) {
  if (code != CURLE_OK) {
    throw HttpError(curl_easy_strerror(code));
  }
}

void Check(CURLMcode code) {
  if (code != CURLM_OK) {
    throw HttpError(curl_multi_strerror(code));
  }
}

const char* SchemeOf(ProxyType type) {
  switch (type) {
    case ProxyType::Socks4:
      return "socks4";
    case ProxyType::Socks4a:
      return "socks4a";
    case ProxyType::Socks5:
      return "socks5";
    case ProxyType::Socks5h:
      return "socks5h";
    case ProxyType::Http:
      break;
  }
  return "http";
}

}  // namespace

void HttpClient::CurlDeleter::operator()(void* handle) const { curl_easy_cleanup(handle); }
void HttpClient::ListDeleter::operator()(curl_slist* list) const { curl_slist_free_all(list); }
void HttpClient::MultiDeleter::operator()(void* handle) const { curl_multi_cleanup(handle); }

HttpClient::HttpClient() {
  InitialiseCurlOnce();
  easy_.reset(curl_easy_init());
  multi_.reset(curl_multi_init());
  if (!easy_ || !multi_) {
    throw HttpError("The network library could not make a connection handle");
  }
  // An empty cookie file turns on the cookie engine of this handle, which
  // lives as long as the client.
  Check(curl_easy_setopt(easy_.get(), CURLOPT_COOKIEFILE, ""));
}

HttpClient::~HttpClient() = default;

bool HttpClient::Connected() const {
  std::lock_guard lock(stateMutex_);
  return running_ && !disconnected_;
}

void HttpClient::Disconnect() {
  std::lock_guard lock(stateMutex_);
  if (!running_) {
    return;
  }
  disconnected_ = true;
  curl_multi_wakeup(multi_.get());
}

void HttpClient::Configure(const std::string& address, Transfer& transfer) {
  CURL* easy = easy_.get();
  Check(curl_easy_setopt(easy, CURLOPT_URL, address.c_str()));
  Check(curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L));
  Check(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http"));
  Check(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1));
  Check(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
  Check(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  // Redirects are followed by Get itself: libcurl follows only 3xx answers.
  Check(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
  Check(curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L));
  // Every request starts on a fresh connection, so Disconnect and the
  // time-outs never meet a connection left over from an earlier answer.
  Check(curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L));
  Check(curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer));
  Check(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(ConnectTimeout.count())));
  Check(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get()));
  // One list for the server and the proxy, so the suppressed headers stay
  // suppressed on the way through a proxy too.
  Check(curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_UNIFIED));

  const UrlHandle url = ParseUrl(address);
  const bool viaProxy =
      !ProxyHost.empty() && ProxyPort != 0 && !BypassesProxy(HostOf(url.get()), NoProxy);
  std::string proxy;
  std::string target;
  if (viaProxy) {
    const bool bareIpv6 = ProxyHost.find(':') != std::string::npos && ProxyHost.front() != '[';
    proxy = std::string(SchemeOf(ProxyKind)) + "://" + (bareIpv6 ? "[" + ProxyHost + "]" : ProxyHost) +
            ":" + std::to_string(ProxyPort);
    if (ProxyKind == ProxyType::Http) {
      target = ProxyRequestTarget(address);
    }
  }
  // An empty proxy also keeps libcurl from taking one from the environment;
  // the bypass list has been applied above.
  Check(curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str()));
  Check(curl_easy_setopt(easy, CURLOPT_NOPROXY, ""));
  Check(curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, target.empty() ? nullptr : target.c_str()));

  Check(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, HeaderCallback));
  Check(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer));
  Check(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteCallback));
  Check(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer));
  Check(curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L));
  Check(curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, DebugCallback));
  Check(curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &transfer));
  Check(curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OpenSocketCallback));
  Check(curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &transfer));
}

void HttpClient::Get(const std::string& address, ByteSink& sink) {
  std::string current = SendableAddress(address);

  // libcurl puts its Host first and its Cookie after it; these follow in this
  // order. Empty values suppress what libcurl would add on its own.
  headers_.reset();
  for (const std::string& header :
       {std::string("Content-Type: text/html"), std::string("Accept: text/html, */*"),
        "User-Agent: " + UserAgent, std::string("Expect:"), std::string("Proxy-Connection:")}) {
    curl_slist* longer = curl_slist_append(headers_.get(), header.c_str());
    if (longer == nullptr) {
      throw HttpError("Out of memory");
    }
    (void)headers_.release();
    headers_.reset(longer);
  }

  {
    std::lock_guard lock(stateMutex_);
    running_ = true;
    disconnected_ = false;
  }
  struct RunningGuard {
    HttpClient& client;
    ~RunningGuard() {
      std::lock_guard lock(client.stateMutex_);
      client.running_ = false;
    }
  } runningGuard{*this};

  for (int request = 1;; ++request) {
    Transfer transfer{*this, sink};
    Request(current, transfer);
    if (transfer.outcome != Outcome::Redirect) {
      return;
    }
    if (!HandleRedirects) {
      throw HttpError("The server answered with a redirect");
    }
    if (request >= RedirectMaximum) {
      throw HttpRedirectLimit("Too many redirects");
    }
    current = RedirectTarget(current, SendableAddress(transfer.location));
  }
}

// Sends one GET and reads its answer: returns with the outcome Redirect or
// with the body in the sink; throws for everything else.
void HttpClient::Request(const std::string& address, Transfer& transfer) {
  Configure(address, transfer);
  // The handle outlives this request: it must not keep pointing at it.
  struct DetachGuard {
    CURL* easy;
    ~DetachGuard() {
      curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
      for (const CURLoption option : {CURLOPT_HEADERDATA, CURLOPT_WRITEDATA, CURLOPT_DEBUGDATA,
                                      CURLOPT_OPENSOCKETDATA}) {
        curl_easy_setopt(easy, option, nullptr);
      }
    }
  } detach{easy_.get()};

  try {
    Run(transfer);
  } catch (...) {
    KeepCookies(address, transfer);
    throw;
  }
  KeepCookies(address, transfer);
}

void HttpClient::KeepCookies(const std::string& address, const Transfer& transfer) {
  if (transfer.cookies2.empty()) {
    return;
  }
  const UrlHandle url = ParseUrl(address);
  const std::string host = HostOf(url.get());
  const std::string path = UrlPart(url.get(), CURLUPART_PATH);
  for (const std::string& header : transfer.cookies2) {
    for (const std::string_view cookie : SplitOutsideQuotes(header, ',')) {
      if (const auto line = CookieFileLine(cookie, host, path)) {
        Check(curl_easy_setopt(easy_.get(), CURLOPT_COOKIELIST, line->c_str()));
      }
    }
  }
}

void HttpClient::Run(Transfer& transfer) {
  CURLM* multi = multi_.get();
  Check(curl_multi_add_handle(multi, easy_.get()));
  // Removing the handle closes whatever connection the transfer still holds.
  struct AddedGuard {
    CURLM* multi;
    CURL* easy;
    ~AddedGuard() { curl_multi_remove_handle(multi, easy); }
  } added{multi, easy_.get()};

  int running = 1;
  while (true) {
    if (disconnected_ || (ShouldStop && ShouldStop())) {
      throw HttpError("The connection was closed");
    }
    Check(curl_multi_perform(multi, &running));
    if (disconnected_) {
      throw HttpError("The connection was closed");
    }
    if (running == 0) {
      break;
    }
    int waitMs = 1000;
    if (transfer.awaitingData) {
      const auto waited = std::chrono::duration_cast<Milliseconds>(Clock::now() - transfer.lastData);
      if (waited >= ReadTimeout) {
        throw HttpError("No data arrived within the read time-out");
      }
      waitMs = static_cast<int>((std::min<std::int64_t>)((ReadTimeout - waited).count() + 1, waitMs));
    }
    Check(curl_multi_poll(multi, nullptr, 0, waitMs, nullptr));
  }

  CURLcode result = CURLE_OK;
  int remaining = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &remaining)) {
    if (message->msg == CURLMSG_DONE) {
      result = message->data.result;
    }
  }
  if (transfer.failure) {
    std::rethrow_exception(transfer.failure);
  }
  // An answer that the callbacks ended shows as a write error.
  const bool endedHere = transfer.outcome != Outcome::Open &&
                         (result == CURLE_OK || result == CURLE_WRITE_ERROR);
  if (!endedHere && result != CURLE_OK) {
    throw HttpError(curl_easy_strerror(result));
  }
  switch (transfer.outcome) {
    case Outcome::Redirect:
    case Outcome::Complete:
      return;
    case Outcome::Refused:
      throw HttpError("The server answered with status " + std::to_string(transfer.status));
    case Outcome::Open:
      break;
  }
  if (!transfer.writingBody) {
    throw HttpError("The server sent no answer");
  }
  if (transfer.BodyHasLength()) {
    throw HttpError("The body ended before its announced length");
  }
}
