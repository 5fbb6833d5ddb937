#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The system's sockets: Winsock 2 on Windows, POSIX elsewhere. Both offer the
// BSD calls (send, recv, ...) on NativeSocket.
#ifdef _WIN32
#include <winsock2.h>
using NativeSocket = SOCKET;
inline constexpr NativeSocket kNoSocket = INVALID_SOCKET;
#else
#include <sys/socket.h>
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
#endif

// An owned socket, closed on destruction.
class SocketHandle {
public:
  SocketHandle() = default;
  explicit SocketHandle(NativeSocket fd) : fd_(fd) {}
  ~SocketHandle();
  SocketHandle(SocketHandle&& other) noexcept;
  SocketHandle& operator=(SocketHandle&& other) noexcept;
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;

  NativeSocket Fd() const { return fd_; }
  bool Valid() const { return fd_ != kNoSocket; }

private:
  NativeSocket fd_ = kNoSocket;
};

struct ReceivedRequest {
  std::string head;  // request line and headers as received, CR LF kept

  std::string RequestLine() const;
  std::string Target() const;
  std::vector<std::string> HeaderLines() const;
  std::optional<std::string> Header(std::string_view name) const;
};

// What the server does with a connection once it has read the request.
class Reply {
public:
  struct Step {
    enum class Kind { Send, Pattern, Pause, Stall };
    Kind kind;
    std::string bytes;
    std::uint64_t count = 0;
    std::chrono::milliseconds pause{0};
  };

  Reply& Send(std::string bytes);
  Reply& SendPattern(std::uint64_t count);
  Reply& Pause(std::chrono::milliseconds duration);
  Reply& Stall();

  // Each of these answers with "Connection: close", as the server closes the
  // connection after one answer anyway.
  static Reply Ok(std::string body, std::string extraHeaders = {});
  static Reply Status(int code, std::string body = {}, std::string extraHeaders = {});
  static Reply Redirect(std::string location, int code = 302,
                        std::string extraHeaders = {});

  const std::vector<Step>& Steps() const { return steps_; }

private:
  std::vector<Step> steps_;
};

char PatternByte(std::uint64_t index);
std::string PatternBytes(std::uint64_t count);

// A scripted HTTP server on 127.0.0.1: one request per connection, answered by
// the handler's script, then the connection is closed.
class LoopbackServer {
public:
  using Handler = std::function<Reply(const ReceivedRequest&)>;

  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string Url(const std::string& pathAndQuery) const;
  std::string HostUrl(const std::string& host, const std::string& pathAndQuery) const;

  std::vector<ReceivedRequest> Requests() const;
  int Connections() const;
  int OpenConnections() const;

private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  void AcceptLoop();
  void ReapFinishedWorkers();
  void Serve(SocketHandle connection);
  bool RunScript(NativeSocket fd, const Reply& reply);

  Handler handler_;
  SocketHandle listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  int connections_ = 0;
  int openConnections_ = 0;

  std::list<Worker> workers_;  // touched only by the accept thread, then the destructor
  std::thread acceptThread_;
};

// A listener whose accept queue is full: a new connection to it neither
// completes nor is refused, as with a host that does not answer.
class UnansweredListener {
public:
  UnansweredListener();
  std::uint16_t Port() const { return port_; }
  std::string Url(const std::string& pathAndQuery) const;
  // Connections to this listener that are still waiting for the handshake.
  int PendingConnects() const;

private:
  SocketHandle listener_;
  std::vector<SocketHandle> queued_;
  std::uint16_t port_ = 0;
};

// A loopback port on which nothing listens.
std::uint16_t ClosedPort();

// Raw client helpers that check the servers without any HTTP library.
SocketHandle ConnectLoopback(std::uint16_t port);  // blocking
SocketHandle StartConnect(std::uint16_t port);     // non-blocking, may still be pending
bool ConnectCompletesWithin(const SocketHandle& socket, std::chrono::milliseconds limit);
std::string RawExchange(std::uint16_t port, const std::string& request);
