#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

// The largest block of the body that is written and reported at once.
constexpr std::size_t kMaximumBlock = 32768;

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
std::string SendableAddress(const std::string& address) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(address.size());
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      throw HttpError("The address contains a control character");
    }
    if (byte == ' ' || byte > 0x7F) {
      result += '%';
      result += hex[byte >> 4];
      result += hex[byte & 0x0F];
    } else {
      result += c;
    }
  }
  return result;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return (a | 0x20) == (b | 0x20);
         });
}

// The value of a header line "Name: value\r\n" when its name is `name`.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
  if (!StartsWithNoCase(line, name) || line.size() <= name.size() || line[name.size()] != ':') {
    return std::nullopt;
  }
  std::string_view value = line.substr(name.size() + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
    value.remove_prefix(1);
  }
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  return value;
}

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

}  // namespace

// The state of one Get, shared with libcurl's callbacks on the same thread.
struct HttpClient::Transfer {
  Transfer(HttpClient& owner, ByteSink& target) : client(owner), sink(target) {}

  HttpClient& client;
  ByteSink& sink;
  std::exception_ptr failure;  // thrown inside a callback, rethrown by Get

  // The answer being read.
  std::int64_t announcedLength = -1;
  bool chunked = false;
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

  void OnHeaderLine(std::string_view line) {
    if (StartsWithNoCase(line, "HTTP/")) {
      announcedLength = -1;
      chunked = false;
      return;
    }
    if (const auto length = HeaderValue(line, "Content-Length")) {
      announcedLength = ParseLength(*length);
    } else if (const auto encoding = HeaderValue(line, "Transfer-Encoding")) {
      chunked = encoding->find("chunked") != std::string_view::npos;
    } else if (line == "\r\n" || line == "\n") {
      OnHeadersEnd();
    }
  }

  void OnHeadersEnd() {
    long status = 0;
    curl_easy_getinfo(client.easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    // Redirects that libcurl follows never reach the write callback, so the
    // first 2xx answer is the final one.
    if (status >= 200 && status <= 299 && !writingBody) {
      writingBody = true;
      const std::int64_t total = (chunked || announcedLength < 0) ? 0 : announcedLength;
      if (client.OnWorkBegin) {
        client.OnWorkBegin(total);
      }
    }
  }

  // Returns false to end the transfer.
  bool OnBody(const char* data, std::size_t size) {
    if (!writingBody || client.disconnected_) {
      return false;
    }
    while (size > 0) {
      const std::size_t block = (std::min)(size, kMaximumBlock);
      sink.Write(data, block);
      received += static_cast<std::int64_t>(block);
      if (client.OnWork) {
        client.OnWork(received);
      }
      data += block;
      size -= block;
    }
    return true;
  }
};

namespace {

using Transfer = HttpClient::Transfer;

size_t HeaderCallback(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  try {
    transfer.OnHeaderLine(std::string_view(data, size * count));
    return size * count;
  } catch (...) {
    transfer.failure = std::current_exception();
    return 0;
  }
}

size_t WriteCallback(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  try {
    // A short count makes libcurl end the transfer with an error.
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

  // What libcurl would add on its own is replaced (Accept) or suppressed.
  for (const char* header : {"Content-Type: text/html", "Accept: text/html, */*", "Expect:",
                             "Proxy-Connection:"}) {
    curl_slist* list = headers_.release();
    curl_slist* longer = curl_slist_append(list, header);
    headers_.reset(longer != nullptr ? longer : list);
    if (longer == nullptr) {
      throw HttpError("Out of memory");
    }
  }
  Check(curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, headers_.get()));
  // One list for the server and the proxy, so the suppressed headers stay
  // suppressed on the way through a proxy too.
  Check(curl_easy_setopt(easy_.get(), CURLOPT_HEADEROPT, CURLHEADER_UNIFIED));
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
  Check(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http"));
  Check(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http"));
  Check(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1));
  Check(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
  Check(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  // Every Get starts on fresh connections, so Disconnect and the time-outs
  // never meet a connection left over from an earlier answer.
  Check(curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L));
  // A larger receive buffer means fewer reads; libcurl still hands the body
  // over in blocks of at most CURL_MAX_WRITE_SIZE (16 KiB).
  Check(curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024));
  Check(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(ConnectTimeout.count())));
  Check(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, HandleRedirects ? 1L : 0L));
  Check(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>((std::max)(RedirectMaximum - 1, 0))));
  Check(curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgent.c_str()));

  const bool viaProxy = !ProxyHost.empty() && ProxyPort != 0;
  const std::string proxy = viaProxy ? "http://" + ProxyHost + ":" + std::to_string(ProxyPort) : "";
  // An empty proxy also keeps libcurl from taking one from the environment;
  // an empty no-proxy list keeps the environment from exempting hosts.
  Check(curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str()));
  Check(curl_easy_setopt(easy, CURLOPT_NOPROXY, ""));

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
  const std::string sendable = SendableAddress(address);
  Transfer transfer{*this, sink};
  Configure(sendable, transfer);
  // The handle outlives this transfer: it must not keep pointing at it.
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

  Run(transfer);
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
  if (result == CURLE_TOO_MANY_REDIRECTS) {
    throw HttpRedirectLimit("Too many redirects");
  }
  // A failure status ends the transfer at the first byte of its body, which
  // libcurl reports as a write error.
  const bool failureBody = result == CURLE_WRITE_ERROR && !transfer.writingBody;
  if (result != CURLE_OK && !failureBody) {
    throw HttpError(curl_easy_strerror(result));
  }
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    throw HttpError("The server answered with status " + std::to_string(status));
  }
}
