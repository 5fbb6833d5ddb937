#include "support/LoopbackServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <ws2tcpip.h>
#include <iphlpapi.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;

// --- The calls that differ between Winsock 2 and POSIX ----------------------

#ifdef _WIN32

// Winsock is started once, before the first socket, for the program's life.
void StartSockets() {
  struct Session {
    Session() {
      WSADATA data;
      if (const int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0) {
        throw std::system_error(error, std::system_category(), "WSAStartup");
      }
    }
    ~Session() { WSACleanup(); }
  };
  static const Session session;
}

int LastSocketError() { return WSAGetLastError(); }
const std::error_category& SocketErrors() { return std::system_category(); }
bool Interrupted(int error) { return error == WSAEINTR; }
bool WouldBlock(int error) { return error == WSAEWOULDBLOCK; }
bool ConnectUnderWay(int error) { return error == WSAEWOULDBLOCK; }
void CloseSocket(NativeSocket fd) { ::closesocket(fd); }
int Poll(pollfd* entries, unsigned long count, int milliseconds) {
  return ::WSAPoll(entries, count, milliseconds);
}

NativeSocket OpenTcpSocket() {
  StartSockets();
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

void SetNonBlocking(NativeSocket fd) {
  u_long on = 1;
  ::ioctlsocket(fd, FIONBIO, &on);
}

// Accepted sockets never block on send, so a stopping server is never stuck
// behind a peer that reads nothing.
NativeSocket AcceptConnection(NativeSocket listener) {
  const NativeSocket fd = ::accept(listener, nullptr, nullptr);
  if (fd != kNoSocket) {
    SetNonBlocking(fd);
  }
  return fd;
}

long long SendSome(NativeSocket fd, std::string_view bytes) {
  const auto size = std::min<std::size_t>(bytes.size(), 1 << 30);
  return ::send(fd, bytes.data(), static_cast<int>(size), 0);
}

long long ReceiveSome(NativeSocket fd, char* buffer, std::size_t size) {
  return ::recv(fd, buffer, static_cast<int>(size), 0);
}

void ShutdownSending(NativeSocket fd) { ::shutdown(fd, SD_SEND); }

// Counts this machine's connections towards the port still in SYN-SENT.
int ConnectsUnderWayTo(std::uint16_t port) {
  ULONG size = 0;
  std::vector<char> buffer;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  while (result == ERROR_INSUFFICIENT_BUFFER) {
    buffer.resize(size);
    result = ::GetTcpTable(reinterpret_cast<MIB_TCPTABLE*>(buffer.data()), &size, FALSE);
  }
  if (result != NO_ERROR) {
    throw std::system_error(static_cast<int>(result), std::system_category(), "GetTcpTable");
  }
  const auto* table = reinterpret_cast<const MIB_TCPTABLE*>(buffer.data());
  int pending = 0;
  for (DWORD row = 0; row < table->dwNumEntries; ++row) {
    const MIB_TCPROW& entry = table->table[row];
    if (entry.dwState == MIB_TCP_STATE_SYN_SENT &&
        ntohs(static_cast<u_short>(entry.dwRemotePort)) == port) {
      ++pending;
    }
  }
  return pending;
}

void SetReceiveTimeout(NativeSocket fd, std::chrono::milliseconds limit) {
  const DWORD milliseconds = static_cast<DWORD>(limit.count());
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&milliseconds),
               sizeof milliseconds);
}

#else

int LastSocketError() { return errno; }
const std::error_category& SocketErrors() { return std::generic_category(); }
bool Interrupted(int error) { return error == EINTR; }
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
bool ConnectUnderWay(int error) { return error == EINPROGRESS; }
void CloseSocket(NativeSocket fd) { ::close(fd); }
int Poll(pollfd* entries, nfds_t count, int milliseconds) {
  return ::poll(entries, count, milliseconds);
}

NativeSocket OpenTcpSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

void SetNonBlocking(NativeSocket fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

NativeSocket AcceptConnection(NativeSocket listener) {
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Never blocks, and a peer that has gone raises no SIGPIPE.
long long SendSome(NativeSocket fd, std::string_view bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

long long ReceiveSome(NativeSocket fd, char* buffer, std::size_t size) {
  return ::recv(fd, buffer, size, 0);
}

void ShutdownSending(NativeSocket fd) { ::shutdown(fd, SHUT_WR); }

// Counts this machine's connections towards the port still in SYN-SENT, as
// Linux lists them.
int ConnectsUnderWayTo(std::uint16_t port) {
  constexpr std::string_view kSynSent = "02";
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // column titles
  int pending = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto colon = remote.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    const auto remotePort = std::stoul(remote.substr(colon + 1), nullptr, 16);
    if (remotePort == port && state == kSynSent) {
      ++pending;
    }
  }
  return pending;
}

void SetReceiveTimeout(NativeSocket fd, std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const timeval value{static_cast<time_t>(seconds.count()),
                      static_cast<suseconds_t>((limit - seconds).count() * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

#endif

// --- Shared helpers ---------------------------------------------------------

// Every wait is cut into slices this long so that a stopping server is noticed.
constexpr auto kSlice = 20ms;
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kPatternPiece = 64 * 1024;
constexpr std::size_t kPatternPeriod = 251;  // PatternByte repeats with this period

[[noreturn]] void ThrowSystemError(const char* what) {
  throw std::system_error(LastSocketError(), SocketErrors(), what);
}

sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

SocketHandle NewTcpSocket() {
  SocketHandle socket(OpenTcpSocket());
  if (!socket.Valid()) {
    ThrowSystemError("socket");
  }
  return socket;
}

std::uint16_t LocalPort(NativeSocket fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ThrowSystemError("getsockname");
  }
  return ntohs(address.sin_port);
}

SocketHandle BoundLoopbackSocket() {
  SocketHandle socket = NewTcpSocket();
  const int on = 1;
  ::setsockopt(socket.Fd(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
               sizeof on);
  const sockaddr_in address = LoopbackAddress(0);
  if (::bind(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ThrowSystemError("bind");
  }
  return socket;
}

SocketHandle Listening(int backlog) {
  SocketHandle socket = BoundLoopbackSocket();
  if (::listen(socket.Fd(), backlog) != 0) {
    ThrowSystemError("listen");
  }
  return socket;
}

// Waits one slice for `events`; true when they are signalled (or an error is).
bool PollOnce(NativeSocket fd, short events) {
  pollfd entry{fd, events, 0};
  const int ready = Poll(&entry, 1, static_cast<int>(kSlice.count()));
  return ready > 0;
}

bool WaitReadable(NativeSocket fd, const std::atomic<bool>& stopping) {
  while (!stopping) {
    if (PollOnce(fd, POLLIN)) {
      return true;
    }
  }
  return false;
}

bool SendAll(NativeSocket fd, std::string_view bytes, const std::atomic<bool>& stopping) {
  while (!bytes.empty()) {
    if (stopping) {
      return false;
    }
    if (!PollOnce(fd, POLLOUT)) {
      continue;
    }
    const long long sent = SendSome(fd, bytes);
    if (sent < 0) {
      const int error = LastSocketError();
      if (WouldBlock(error) || Interrupted(error)) {
        continue;
      }
      return false;  // the peer has gone
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The pattern repeats every 251 bytes, so one piece with a period's worth of
// slack serves every offset; big bodies then cost the server next to nothing.
bool SendPatternBytes(NativeSocket fd, std::uint64_t count, const std::atomic<bool>& stopping) {
  static const std::string pattern = PatternBytes(kPatternPiece + kPatternPeriod);
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t size = std::min<std::uint64_t>(kPatternPiece, count - done);
    if (!SendAll(fd, std::string_view(pattern).substr(done % kPatternPeriod, size), stopping)) {
      return false;
    }
    done += size;
  }
  return true;
}

bool PauseFor(std::chrono::milliseconds duration, const std::atomic<bool>& stopping) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    if (stopping) {
      return false;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        kSlice, end - std::chrono::steady_clock::now()));
  }
  return true;
}

// Sends nothing and discards what arrives, until the peer closes.
void StallUntilPeerCloses(NativeSocket fd, const std::atomic<bool>& stopping) {
  char discard[4096];
  while (WaitReadable(fd, stopping)) {
    if (ReceiveSome(fd, discard, sizeof discard) <= 0) {
      return;
    }
  }
}

std::optional<std::string> ReadHead(NativeSocket fd, const std::atomic<bool>& stopping) {
  std::string received;
  char buffer[4096];
  while (received.size() < kMaxHead && WaitReadable(fd, stopping)) {
    const long long got = ReceiveSome(fd, buffer, sizeof buffer);
    if (got <= 0) {
      return std::nullopt;
    }
    received.append(buffer, static_cast<std::size_t>(got));
    const auto end = received.find("\r\n\r\n");
    if (end != std::string::npos) {
      return received.substr(0, end + 4);
    }
  }
  return std::nullopt;
}

std::string_view ReasonPhrase(int code) {
  switch (code) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

bool StatusHasNoBody(int code) { return code < 200 || code == 204 || code == 304; }

std::string ToLower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string_view Trim(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string> Lines(const std::string& head) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < head.size()) {
    const auto end = head.find("\r\n", start);
    if (end == std::string::npos || end == start) {
      break;  // the blank line that ends the head
    }
    lines.push_back(head.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace

// --- SocketHandle ---------------------------------------------------------

SocketHandle::~SocketHandle() {
  if (Valid()) {
    CloseSocket(fd_);
  }
}

SocketHandle::SocketHandle(SocketHandle&& other) noexcept : fd_(other.fd_) {
  other.fd_ = kNoSocket;
}

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
  if (this != &other) {
    SocketHandle old(std::move(*this));
    fd_ = other.fd_;
    other.fd_ = kNoSocket;
  }
  return *this;
}

// --- ReceivedRequest ------------------------------------------------------

std::string ReceivedRequest::RequestLine() const {
  const auto lines = Lines(head);
  return lines.empty() ? std::string() : lines.front();
}

std::string ReceivedRequest::Target() const {
  const std::string line = RequestLine();
  const auto first = line.find(' ');
  if (first == std::string::npos) {
    return {};
  }
  const auto second = line.find(' ', first + 1);
  return line.substr(first + 1, second == std::string::npos ? std::string::npos
                                                             : second - first - 1);
}

std::vector<std::string> ReceivedRequest::HeaderLines() const {
  auto lines = Lines(head);
  if (!lines.empty()) {
    lines.erase(lines.begin());
  }
  return lines;
}

std::optional<std::string> ReceivedRequest::Header(std::string_view name) const {
  const std::string wanted = ToLower(name);
  for (const auto& line : HeaderLines()) {
    const auto colon = line.find(':');
    if (colon != std::string::npos && ToLower(line.substr(0, colon)) == wanted) {
      return std::string(Trim(std::string_view(line).substr(colon + 1)));
    }
  }
  return std::nullopt;
}

// --- Reply ----------------------------------------------------------------

Reply& Reply::Send(std::string bytes) {
  steps_.push_back({Step::Kind::Send, std::move(bytes), 0, {}});
  return *this;
}

Reply& Reply::SendPattern(std::uint64_t count) {
  steps_.push_back({Step::Kind::Pattern, {}, count, {}});
  return *this;
}

Reply& Reply::Pause(std::chrono::milliseconds duration) {
  steps_.push_back({Step::Kind::Pause, {}, 0, duration});
  return *this;
}

Reply& Reply::Stall() {
  steps_.push_back({Step::Kind::Stall, {}, 0, {}});
  return *this;
}

Reply Reply::Ok(std::string body, std::string extraHeaders) {
  return Status(200, std::move(body), std::move(extraHeaders));
}

Reply Reply::Status(int code, std::string body, std::string extraHeaders) {
  std::ostringstream head;
  head << "HTTP/1.1 " << code << ' ' << ReasonPhrase(code) << "\r\n";
  if (StatusHasNoBody(code)) {
    body.clear();
  } else {
    head << "Content-Length: " << body.size() << "\r\n";
  }
  head << extraHeaders << "Connection: close\r\n\r\n";
  Reply reply;
  reply.Send(head.str() + body);
  return reply;
}

Reply Reply::Redirect(std::string location, int code, std::string extraHeaders) {
  return Status(code, "redirect body\n", "Location: " + location + "\r\n" + extraHeaders);
}

char PatternByte(std::uint64_t index) { return static_cast<char>((index * 31 + 7) % 251); }

std::string PatternBytes(std::uint64_t count) {
  std::string bytes(count, '\0');
  for (std::uint64_t i = 0; i < count; ++i) {
    bytes[i] = PatternByte(i);
  }
  return bytes;
}

// --- LoopbackServer -------------------------------------------------------

LoopbackServer::LoopbackServer(Handler handler)
    : handler_(std::move(handler)), listener_(Listening(SOMAXCONN)),
      port_(LocalPort(listener_.Fd())) {
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  acceptThread_.join();
  for (auto& worker : workers_) {
    worker.thread.join();
  }
}

std::string LoopbackServer::Url(const std::string& pathAndQuery) const {
  return HostUrl("127.0.0.1", pathAndQuery);
}

std::string LoopbackServer::HostUrl(const std::string& host,
                                    const std::string& pathAndQuery) const {
  return "http://" + host + ":" + std::to_string(port_) + pathAndQuery;
}

std::vector<ReceivedRequest> LoopbackServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int LoopbackServer::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

int LoopbackServer::OpenConnections() const {
  std::lock_guard lock(mutex_);
  return openConnections_;
}

void LoopbackServer::AcceptLoop() {
  while (WaitReadable(listener_.Fd(), stopping_)) {
    SocketHandle connection(AcceptConnection(listener_.Fd()));
    if (!connection.Valid()) {
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      ++connections_;
      ++openConnections_;
    }
    ReapFinishedWorkers();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, finished, socket = std::move(connection)]() mutable {
      Serve(std::move(socket));
      {
        std::lock_guard lock(mutex_);
        --openConnections_;
      }
      *finished = true;
    });
    workers_.push_back({std::move(thread), std::move(finished)});
  }
}

// Keeps a long-running server (the benchmark's) from piling up ended threads.
void LoopbackServer::ReapFinishedWorkers() {
  workers_.remove_if([](Worker& worker) {
    if (!*worker.finished) {
      return false;
    }
    worker.thread.join();
    return true;
  });
}

void LoopbackServer::Serve(SocketHandle connection) {
  const NativeSocket fd = connection.Fd();
  auto head = ReadHead(fd, stopping_);
  if (!head) {
    return;
  }
  ReceivedRequest request{std::move(*head)};
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  Reply reply;
  try {
    reply = handler_(request);
  } catch (...) {
    return;  // a broken handler just drops the connection
  }
  if (RunScript(fd, reply)) {
    // A FIN rather than a reset, so the client reads every byte sent.
    ShutdownSending(fd);
  }
}

bool LoopbackServer::RunScript(NativeSocket fd, const Reply& reply) {
  for (const auto& step : reply.Steps()) {
    bool goOn = true;
    switch (step.kind) {
      case Reply::Step::Kind::Send:
        goOn = SendAll(fd, step.bytes, stopping_);
        break;
      case Reply::Step::Kind::Pattern:
        goOn = SendPatternBytes(fd, step.count, stopping_);
        break;
      case Reply::Step::Kind::Pause:
        goOn = PauseFor(step.pause, stopping_);
        break;
      case Reply::Step::Kind::Stall:
        StallUntilPeerCloses(fd, stopping_);
        return false;
    }
    if (!goOn) {
      return false;
    }
  }
  return true;
}

// --- UnansweredListener ---------------------------------------------------

namespace {

enum class ConnectState { Completed, Failed, Pending };

ConnectState WaitConnect(NativeSocket fd, std::chrono::milliseconds limit) {
  pollfd entry{fd, POLLOUT, 0};
  if (Poll(&entry, 1, static_cast<int>(limit.count())) <= 0) {
    return ConnectState::Pending;
  }
  int error = 0;
  socklen_t length = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
  return error == 0 ? ConnectState::Completed : ConnectState::Failed;
}

}  // namespace

SocketHandle StartConnect(std::uint16_t port) {
  SocketHandle socket = NewTcpSocket();
  SetNonBlocking(socket.Fd());
  const sockaddr_in address = LoopbackAddress(port);
  if (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      !ConnectUnderWay(LastSocketError())) {
    ThrowSystemError("connect");
  }
  return socket;
}

UnansweredListener::UnansweredListener()
    : listener_(Listening(0)), port_(LocalPort(listener_.Fd())) {
  // The kernel queues a connection or two beyond the backlog; fill those, and
  // stop at the first one that stays pending (closing it withdraws it).
  for (int attempt = 0; attempt < 16; ++attempt) {
    SocketHandle client = StartConnect(port_);
    switch (WaitConnect(client.Fd(), 200ms)) {
      case ConnectState::Pending:
        return;
      case ConnectState::Completed:
        queued_.push_back(std::move(client));
        break;
      case ConnectState::Failed:
        throw std::runtime_error("connect to the unanswered listener failed");
    }
  }
  throw std::runtime_error("the accept queue of the unanswered listener never filled");
}

std::string UnansweredListener::Url(const std::string& pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

int UnansweredListener::PendingConnects() const { return ConnectsUnderWayTo(port_); }

// --- Free helpers ---------------------------------------------------------

std::uint16_t ClosedPort() {
  SocketHandle socket = BoundLoopbackSocket();
  return LocalPort(socket.Fd());
}

bool ConnectCompletesWithin(const SocketHandle& socket, std::chrono::milliseconds limit) {
  return WaitConnect(socket.Fd(), limit) == ConnectState::Completed;
}

SocketHandle ConnectLoopback(std::uint16_t port) {
  SocketHandle client = NewTcpSocket();
  const sockaddr_in address = LoopbackAddress(port);
  if (::connect(client.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ThrowSystemError("connect");
  }
  return client;
}

std::string RawExchange(std::uint16_t port, const std::string& request) {
  SocketHandle client = ConnectLoopback(port);
  SetReceiveTimeout(client.Fd(), 10s);
  const std::atomic<bool> never{false};
  if (!SendAll(client.Fd(), request, never)) {
    ThrowSystemError("send");
  }
  std::string answer;
  char buffer[65536];
  for (;;) {
    const long long got = ReceiveSome(client.Fd(), buffer, sizeof buffer);
    if (got < 0 && Interrupted(LastSocketError())) {
      continue;
    }
    if (got <= 0) {
      return answer;
    }
    answer.append(buffer, static_cast<std::size_t>(got));
  }
}
