#include "platform/HttpClient.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

constexpr char kUserAgent[] = "Vantorel-Test/1.0";
constexpr std::uint64_t kMaxBlock = 32768;

// Keeps what the client writes, block by block; safe to read from other threads.
class RecordingSink : public ByteSink {
public:
  void Write(const char* data, std::size_t size) override {
    std::lock_guard lock(mutex_);
    data_.append(data, size);
    blocks_.push_back(size);
  }
  std::string Data() const {
    std::lock_guard lock(mutex_);
    return data_;
  }
  std::size_t Size() const {
    std::lock_guard lock(mutex_);
    return data_.size();
  }
  std::vector<std::size_t> Blocks() const {
    std::lock_guard lock(mutex_);
    return blocks_;
  }

private:
  mutable std::mutex mutex_;
  std::string data_;
  std::vector<std::size_t> blocks_;
};

// Runs a Get on a thread of its own, for tests that act while it runs.
class BackgroundGet {
public:
  BackgroundGet(HttpClient& client, std::string url, ByteSink& sink)
      : thread_([this, &client, url = std::move(url), &sink] {
          try {
            client.Get(url, sink);
          } catch (...) {
            error_ = std::current_exception();
          }
          done_ = true;
        }) {}
  ~BackgroundGet() { thread_.join(); }

  bool Done() const { return done_; }
  std::exception_ptr Error() const { return done_ ? error_ : nullptr; }

private:
  std::exception_ptr error_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

void UseTestSettings(HttpClient& client) {
  client.UserAgent = kUserAgent;
  client.ReadTimeout = 5s;
  client.ConnectTimeout = 5s;
}

std::string Fetch(HttpClient& client, const std::string& url) {
  RecordingSink sink;
  client.Get(url, sink);
  return sink.Data();
}

// Compares long byte strings without printing them whole.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (mismatch.first == actual.end() && mismatch.second == expected.end()) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "got " << actual.size() << " bytes, expected " << expected.size()
         << "; first difference at byte " << (mismatch.first - actual.begin());
}

std::string Chunked(std::string_view body, std::size_t piece) {
  std::string framed;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const auto part = body.substr(at, piece);
    char size[32];
    std::snprintf(size, sizeof size, "%zX\r\n", part.size());
    framed += size;
    framed.append(part);
    framed += "\r\n";
  }
  return framed + "0\r\n\r\n";
}

std::string ContentLengthHead(std::uint64_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Every byte value, with CR LF sequences in the middle.
std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) {
    bytes.push_back(static_cast<char>(value));
  }
  bytes += "\r\n\r\n0\r\n\r\n";
  for (int value = 255; value >= 0; --value) {
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> ClientHeaders(std::uint16_t originPort) {
  return {"Host: 127.0.0.1:" + std::to_string(originPort), "User-Agent: " + std::string(kUserAgent),
          "Accept: text/html, */*", "Content-Type: text/html"};
}

// "host:port" as the client named it, for answers that point back at it.
std::string HostOf(const ReceivedRequest& request) { return request.Header("Host").value_or(""); }

std::string PortOf(const ReceivedRequest& request) {
  const std::string host = HostOf(request);
  return host.substr(host.rfind(':') + 1);
}

std::vector<std::string> Targets(const LoopbackServer& server) {
  std::vector<std::string> targets;
  for (const auto& request : server.Requests()) {
    targets.push_back(request.Target());
  }
  return targets;
}

// ---------------------------------------------------------------------------
// The loopback server itself

TEST(LoopbackServerTest, RecordsTheRequestAndSendsTheScriptExactly) {
  LoopbackServer server([](const ReceivedRequest&) {
    return Reply().Send("head|").SendPattern(200000).Pause(10ms).Send("|tail");
  });
  const std::string answer =
      RawExchange(server.Port(), "GET /x?y HTTP/1.1\r\nHost: h\r\nX-Some:  v w \t\r\n\r\n");

  EXPECT_TRUE(SameBytes(answer, "head|" + PatternBytes(200000) + "|tail"));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].RequestLine(), "GET /x?y HTTP/1.1");
  EXPECT_EQ(requests[0].Target(), "/x?y");
  EXPECT_EQ(requests[0].HeaderLines(), (std::vector<std::string>{"Host: h", "X-Some:  v w \t"}));
  EXPECT_EQ(requests[0].Header("x-some"), "v w");
  EXPECT_EQ(requests[0].Header("Missing"), std::nullopt);
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_TRUE(WaitFor([&] { return server.OpenConnections() == 0; }, 5s));
}

TEST(LoopbackServerTest, PatternBytesVary) {
  const std::string bytes = PatternBytes(1000);
  EXPECT_NE(bytes.find_first_not_of(bytes[0]), std::string::npos);
  EXPECT_EQ(bytes[999], PatternByte(999));
}

TEST(LoopbackServerTest, HelpersFrameTheirAnswers) {
  const struct {
    Reply reply;
    std::string expected;
  } cases[] = {
      {Reply::Ok("hi", "X-A: 1\r\n"),
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-A: 1\r\nConnection: close\r\n\r\nhi"},
      {Reply::Status(404, "gone"),
       "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\ngone"},
      {Reply::Status(204, "dropped"), "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"},
      {Reply::Redirect("/next", 301),
       "HTTP/1.1 301 Moved Permanently\r\nContent-Length: 14\r\nLocation: /next\r\n"
       "Connection: close\r\n\r\nredirect body\n"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.expected);
    LoopbackServer server([&](const ReceivedRequest&) { return testCase.reply; });
    EXPECT_EQ(RawExchange(server.Port(), "GET / HTTP/1.1\r\n\r\n"), testCase.expected);
  }
}

TEST(LoopbackServerTest, PeerLeavingMidBodyEndsOnlyThatConnection) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply().SendPattern(64ull << 20); });
  {
    SocketHandle client = ConnectLoopback(server.Port());
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(client.Fd(), request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));
    char some[1024];
    ASSERT_GT(::recv(client.Fd(), some, sizeof some, 0), 0);
  }
  EXPECT_TRUE(WaitFor([&] { return server.OpenConnections() == 0; }, 10s));
  EXPECT_EQ(RawExchange(server.Port(), "GET / HTTP/1.1\r\n\r\n").size(), 64ull << 20);
}

TEST(LoopbackServerTest, DestructionEndsAStallingConnection) {
  auto server = std::make_unique<LoopbackServer>(
      [](const ReceivedRequest&) { return Reply().Send("partial").Stall(); });
  std::string answer;
  std::thread client([&, port = server->Port()] { answer = RawExchange(port, "GET / HTTP/1.1\r\n\r\n"); });
  ASSERT_TRUE(WaitFor([&] { return server->Requests().size() == 1; }, 5s));
  const auto start = std::chrono::steady_clock::now();
  server.reset();
  client.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(answer, "partial");
}

TEST(UnansweredListenerTest, FurtherConnectStaysPendingAndIsSeen) {
  UnansweredListener listener;
  LoopbackServer answering([](const ReceivedRequest&) { return Reply(); });
  EXPECT_TRUE(ConnectCompletesWithin(StartConnect(answering.Port()), 2s));

  EXPECT_EQ(listener.PendingConnects(), 0);
  auto pending = std::make_optional(StartConnect(listener.Port()));
  EXPECT_FALSE(ConnectCompletesWithin(*pending, 500ms));
  EXPECT_EQ(listener.PendingConnects(), 1);
  pending.reset();
  EXPECT_EQ(listener.PendingConnects(), 0);
}

// ---------------------------------------------------------------------------
// Requests

TEST(HttpClientRequestTest, SendsExactlyItsOwnHeadersAndACookieOnlyOnceSet) {
  LoopbackServer server([](const ReceivedRequest& request) {
    if (request.Target() == "/first") {
      return Reply::Ok("one", "Set-Cookie: k=v\r\n");
    }
    return Reply::Ok("two");
  });
  HttpClient client;
  UseTestSettings(client);

  EXPECT_EQ(Fetch(client, server.Url("/first")), "one");
  EXPECT_EQ(Fetch(client, server.Url("/path?q")), "two");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].RequestLine(), "GET /first HTTP/1.1");
  EXPECT_EQ(Sorted(requests[0].HeaderLines()), Sorted(ClientHeaders(server.Port())));
  EXPECT_EQ(requests[1].RequestLine(), "GET /path?q HTTP/1.1");
  auto withCookie = ClientHeaders(server.Port());
  withCookie.push_back("Cookie: k=v");
  EXPECT_EQ(Sorted(requests[1].HeaderLines()), Sorted(withCookie));
}

TEST(HttpClientRequestTest, ProxyGetsTheAbsoluteAddressAndTheSameHeaders) {
  LoopbackServer origin([](const ReceivedRequest&) { return Reply::Ok("from origin"); });
  LoopbackServer proxy([](const ReceivedRequest&) { return Reply::Ok("from proxy"); });
  HttpClient client;
  UseTestSettings(client);
  client.ProxyHost = "127.0.0.1";
  client.ProxyPort = proxy.Port();

  EXPECT_EQ(Fetch(client, origin.Url("/path?q")), "from proxy");

  const auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].RequestLine(),
            "GET http://127.0.0.1:" + std::to_string(origin.Port()) + "/path?q HTTP/1.1");
  EXPECT_EQ(Sorted(requests[0].HeaderLines()), Sorted(ClientHeaders(origin.Port())));
  EXPECT_EQ(origin.Connections(), 0);
}

TEST(HttpClientRequestTest, IncompleteProxySettingsMeanDirectDespiteEnvironment) {
  LoopbackServer origin([](const ReceivedRequest&) { return Reply::Ok("from origin"); });
  LoopbackServer proxy([](const ReceivedRequest&) { return Reply::Ok("from proxy"); });
  ScopedEnvironment environment;
  environment.Set("http_proxy", proxy.Url(""));
  environment.Unset("no_proxy");
  environment.Unset("NO_PROXY");

  const std::pair<std::string, int> settings[] = {{"127.0.0.1", 0}, {"", proxy.Port()}};
  for (const auto& [host, port] : settings) {
    SCOPED_TRACE("ProxyHost '" + host + "', ProxyPort " + std::to_string(port));
    HttpClient client;
    UseTestSettings(client);
    client.ProxyHost = host;
    client.ProxyPort = port;
    EXPECT_EQ(Fetch(client, origin.Url("/direct")), "from origin");
  }
  EXPECT_EQ(proxy.Connections(), 0);
}

TEST(HttpClientRequestTest, ControlCharacterInAddressIsRefusedBeforeConnecting) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply::Ok("answer"); });
  const std::string paths[] = {"/a\r\nX-Evil: 1", "/a\nX-Evil: 1", "/a\tb",
                               std::string("/a\0b", 4), "/a\x01"};
  for (const auto& path : paths) {
    SCOPED_TRACE(testing::PrintToString(path));
    HttpClient client;
    UseTestSettings(client);
    RecordingSink sink;
    EXPECT_THROW(client.Get(server.Url(path), sink), HttpError);
    EXPECT_EQ(sink.Size(), 0u);
  }
  // Connections are accepted in order, so once this one is answered any
  // earlier connection would have been counted.
  HttpClient probe;
  UseTestSettings(probe);
  EXPECT_EQ(Fetch(probe, server.Url("/probe")), "answer");
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(Targets(server), std::vector<std::string>{"/probe"});
}

TEST(HttpClientRequestTest, SpaceAndHighBytesInPathAreSentPercentEncoded) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply::Ok("answer"); });
  const std::pair<std::string, std::string> cases[] = {
      {"/a b", "GET /a%20b HTTP/1.1"},
      {"/caf\xe9.flv", "GET /caf%E9.flv HTTP/1.1"},
  };
  for (const auto& [path, requestLine] : cases) {
    SCOPED_TRACE(requestLine);
    HttpClient client;
    UseTestSettings(client);
    EXPECT_EQ(Fetch(client, server.Url(path)), "answer");
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(server.Requests().back().RequestLine(), requestLine);
  }
}

// ---------------------------------------------------------------------------
// Redirects and cookies

class HttpClientRedirectCodeTest : public testing::TestWithParam<int> {};

TEST_P(HttpClientRedirectCodeTest, FollowsRelativeAndAbsoluteLocationsWithGet) {
  const int code = GetParam();
  LoopbackServer server([code](const ReceivedRequest& request) {
    const std::string target = request.Target();
    if (target == "/dir/start") return Reply::Redirect("next", code);
    if (target == "/dir/next") return Reply::Redirect("../other/page?x=1", code);
    if (target == "/other/page?x=1") return Reply::Redirect("/abs", code);
    if (target == "/abs") return Reply::Redirect("http://" + HostOf(request) + "/final", code);
    if (target == "/final") return Reply::Ok("done");
    return Reply::Status(404);
  });
  HttpClient client;
  UseTestSettings(client);

  EXPECT_EQ(Fetch(client, server.Url("/dir/start")), "done");

  EXPECT_EQ(Targets(server), (std::vector<std::string>{"/dir/start", "/dir/next", "/other/page?x=1",
                                                       "/abs", "/final"}));
  for (const auto& request : server.Requests()) {
    EXPECT_EQ(request.RequestLine().rfind("GET ", 0), 0u) << request.RequestLine();
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, HttpClientRedirectCodeTest, testing::Values(301, 302, 303, 307, 308),
                         [](const auto& info) { return "Status" + std::to_string(info.param); });

TEST(HttpClientRedirectTest, HostOnlyCookiesFollowTheirHostAcrossRedirects) {
  LoopbackServer server([](const ReceivedRequest& request) {
    const std::string target = request.Target();
    if (target == "/a") {
      return Reply::Redirect("http://localhost:" + PortOf(request) + "/b", 302, "Set-Cookie: a=1\r\n");
    }
    if (target == "/b") {
      return Reply::Redirect("http://127.0.0.1:" + PortOf(request) + "/c", 302, "Set-Cookie: b=2\r\n");
    }
    return Reply::Ok("end");
  });
  HttpClient client;
  UseTestSettings(client);

  EXPECT_EQ(Fetch(client, server.Url("/a")), "end");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("Cookie"), std::nullopt);
  EXPECT_EQ(requests[1].Header("Host"), "localhost:" + std::to_string(server.Port()));
  EXPECT_EQ(requests[1].Header("Cookie"), std::nullopt);
  EXPECT_EQ(requests[2].Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(requests[2].Header("Cookie"), "a=1");
}

TEST(HttpClientRedirectTest, CookiesLastForTheClientAndNoLonger) {
  LoopbackServer server([](const ReceivedRequest& request) {
    if (request.Target() == "/set") return Reply::Ok("", "Set-Cookie: session=42\r\n");
    return Reply::Ok("page");
  });
  {
    HttpClient client;
    UseTestSettings(client);
    Fetch(client, server.Url("/set"));
    Fetch(client, server.Url("/check"));
  }
  HttpClient fresh;
  UseTestSettings(fresh);
  Fetch(fresh, server.Url("/check"));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].Header("Cookie"), "session=42");
  EXPECT_EQ(requests[2].Header("Cookie"), std::nullopt);
}

TEST(HttpClientRedirectTest, FifteenRequestsAtMost) {
  for (const int redirects : {14, 15}) {
    SCOPED_TRACE(std::to_string(redirects) + " redirects");
    LoopbackServer server([redirects](const ReceivedRequest& request) {
      const int hop = std::stoi(request.Target().substr(std::string("/hop/").size()));
      if (hop < redirects) return Reply::Redirect("/hop/" + std::to_string(hop + 1));
      return Reply::Ok("arrived");
    });
    HttpClient client;
    UseTestSettings(client);
    RecordingSink sink;

    if (redirects == 14) {
      client.Get(server.Url("/hop/0"), sink);
      EXPECT_EQ(sink.Data(), "arrived");
    } else {
      EXPECT_THROW(client.Get(server.Url("/hop/0"), sink), HttpRedirectLimit);
      EXPECT_EQ(sink.Size(), 0u);
    }
    EXPECT_EQ(server.Requests().size(), 15u);
  }
}

TEST(HttpClientRedirectTest, HttpsIsRefusedDirectlyAndAfterARedirect) {
  LoopbackServer server([](const ReceivedRequest& request) {
    if (request.Target() == "/to-https") {
      return Reply::Redirect("https://" + HostOf(request) + "/secure");
    }
    return Reply::Ok("must not arrive");
  });
  for (const std::string& url :
       {"https://127.0.0.1:" + std::to_string(server.Port()) + "/secure", server.Url("/to-https")}) {
    SCOPED_TRACE(url);
    HttpClient client;
    UseTestSettings(client);
    RecordingSink sink;
    EXPECT_THROW(client.Get(url, sink), HttpError);
    EXPECT_EQ(sink.Size(), 0u);
  }
}

// ---------------------------------------------------------------------------
// Bodies

struct BodyCase {
  std::string name;
  Reply reply;
  std::string expected;
};

void PrintTo(const BodyCase& testCase, std::ostream* out) { *out << testCase.name; }

class HttpClientBodyTest : public testing::TestWithParam<BodyCase> {};

TEST_P(HttpClientBodyTest, WritesTheBodyByteForByte) {
  LoopbackServer server([](const ReceivedRequest&) { return GetParam().reply; });
  HttpClient client;
  UseTestSettings(client);
  RecordingSink sink;

  client.Get(server.Url("/video.flv"), sink);

  EXPECT_TRUE(SameBytes(sink.Data(), GetParam().expected));
  EXPECT_FALSE(client.Connected());
}

std::vector<BodyCase> BodyCases() {
  const std::string binary = AllByteValues();
  return {
      {"ContentLength", Reply().Send(ContentLengthHead(11) + "hello world"), "hello world"},
      {"Chunked",
       Reply().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "5\r\nhello\r\nA;name=value\r\n, chunked!\r\n0\r\n\r\n"),
       "hello, chunked!"},
      {"UntilClose", Reply().Send("HTTP/1.1 200 OK\r\n\r\nuntil the server closes"),
       "until the server closes"},
      {"Http10UntilClose", Reply().Send("HTTP/1.0 200 OK\r\n\r\nold server"), "old server"},
      {"EmptyContentLength", Reply().Send(ContentLengthHead(0)), ""},
      {"NoContent", Reply().Send("HTTP/1.1 204 No Content\r\n\r\n"), ""},
      {"OtherSuccessStatus",
       Reply().Send("HTTP/1.1 203 Non-Authoritative Information\r\nContent-Length: 3\r\n\r\nabc"),
       "abc"},
      {"BinaryWithContentLength", Reply().Send(ContentLengthHead(binary.size()) + binary), binary},
      {"BinaryChunked",
       Reply().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(binary, 100)),
       binary},
      {"AfterContinue",
       Reply().Send("HTTP/1.1 100 Continue\r\n\r\n" + ContentLengthHead(2) + "ok"), "ok"},
      {"BytesBeyondContentLengthDropped", Reply().Send(ContentLengthHead(5) + "helloEXTRA"),
       "hello"},
      {"ArrivingInPieces",
       Reply()
           .Send("HTTP/1.1 200 OK\r\nContent-")
           .Pause(30ms)
           .Send("Length: 6\r\n\r\nab")
           .Pause(30ms)
           .Send("cdef"),
       "abcdef"},
      {"LargeWithContentLength", Reply().Send(ContentLengthHead(3000000)).SendPattern(3000000),
       PatternBytes(3000000)},
      {"LargeUntilClose", Reply().Send("HTTP/1.1 200 OK\r\n\r\n").SendPattern(3000000),
       PatternBytes(3000000)},
  };
}

INSTANTIATE_TEST_SUITE_P(Answers, HttpClientBodyTest, testing::ValuesIn(BodyCases()),
                         [](const auto& info) { return info.param.name; });

struct FailureCase {
  std::string name;
  Reply reply;
  std::string sent;  // the body bytes sent, of which a prefix may be written
};

void PrintTo(const FailureCase& testCase, std::ostream* out) { *out << testCase.name; }

class HttpClientFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(HttpClientFailureTest, ThrowsAndWritesNoMoreThanArrived) {
  LoopbackServer server([](const ReceivedRequest&) { return GetParam().reply; });
  HttpClient client;
  UseTestSettings(client);
  client.ReadTimeout = 300ms;  // for the answer whose headers never end
  RecordingSink sink;

  EXPECT_THROW(client.Get(server.Url("/video.flv"), sink), HttpError);

  EXPECT_EQ(GetParam().sent.rfind(sink.Data(), 0), 0u) << "written: " << sink.Data();
  EXPECT_FALSE(client.Connected());
}

std::vector<FailureCase> FailureCases() {
  return {
      // Answers that are not 2xx: nothing of them is written.
      {"NotFoundWithBody", Reply::Status(404, "not here"), ""},
      {"ServerError", Reply::Status(500, "oops"), ""},
      {"NotModified", Reply::Status(304), ""},
      {"RedirectWithoutLocation", Reply().Send("HTTP/1.1 302 Found\r\nContent-Length: 4\r\n\r\nlost"), ""},
      {"Unauthorized", Reply::Status(401, "who?", "WWW-Authenticate: Basic realm=\"v\"\r\n"), ""},
      {"ProxyAuthenticationRequired",
       Reply::Status(407, "who?", "Proxy-Authenticate: Basic realm=\"v\"\r\n"), ""},
      {"SwitchingProtocols",
       Reply().Send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                    "Connection: Upgrade\r\n\r\nframes"),
       ""},
      {"GarbageStatusLine", Reply().Send("garbage garbage\r\n\r\nbody"), ""},
      {"NothingAtAll", Reply(), ""},
      {"HeadersNeverEnd", Reply().Send("HTTP/1.1 200 OK\r\nContent-Len").Stall(), ""},
      // Bodies that break off: what arrived may have been written.
      {"CutShortOfContentLength", Reply().Send(ContentLengthHead(100) + "only a part"),
       "only a part"},
      {"CutShortWhileChunked",
       Reply().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n10\r\npart"),
       "hellopart"},
      {"BrokenChunkSize",
       Reply().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\nab\r\n0\r\n\r\n"),
       "hello"},
  };
}

INSTANTIATE_TEST_SUITE_P(Answers, HttpClientFailureTest, testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return info.param.name; });

TEST(HttpClientMalformedTest, UnreadableContentLengthFailsOrReadsUntilClose) {
  for (const std::string length : {"abc", "-1", ""}) {
    SCOPED_TRACE("Content-Length: '" + length + "'");
    LoopbackServer server([&length](const ReceivedRequest&) {
      return Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\nbody text");
    });
    HttpClient client;
    UseTestSettings(client);
    client.ReadTimeout = 30s;
    RecordingSink sink;
    const auto start = std::chrono::steady_clock::now();
    try {
      client.Get(server.Url("/"), sink);
      EXPECT_EQ(sink.Data(), "body text");
    } catch (const HttpError&) {
      // Refusing the answer is as good as reading it until the close.
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
}

// ---------------------------------------------------------------------------
// Time-outs

// Gets url and expects an HttpError well before `bound` (the limits at work are
// much shorter).
void ExpectFailsWithin(HttpClient& client, const std::string& url, std::chrono::seconds bound) {
  RecordingSink sink;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(client.Get(url, sink), HttpError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, bound);
  EXPECT_FALSE(client.Connected());
}

TEST(HttpClientTimeoutTest, ReadTimeoutEndsSilentAnswers) {
  LoopbackServer server([](const ReceivedRequest& request) {
    if (request.Target() == "/silent") return Reply().Stall();
    return Reply().Send(ContentLengthHead(100000)).SendPattern(1000).Stall();
  });
  for (const std::string path : {"/silent", "/stops-mid-body"}) {
    SCOPED_TRACE(path);
    HttpClient client;
    UseTestSettings(client);
    client.ReadTimeout = 300ms;
    ExpectFailsWithin(client, server.Url(path), 10s);
  }
}

TEST(HttpClientTimeoutTest, RefusedConnectionFails) {
  HttpClient client;
  UseTestSettings(client);
  ExpectFailsWithin(client, "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", 10s);
}

TEST(HttpClientTimeoutTest, ConnectTimeoutEndsAnUnansweredConnect) {
  UnansweredListener listener;
  HttpClient client;
  UseTestSettings(client);
  client.ConnectTimeout = 300ms;
  client.ReadTimeout = 30s;
  ExpectFailsWithin(client, listener.Url("/"), 10s);
}

// ---------------------------------------------------------------------------
// Progress and streaming

struct ProgressCase {
  std::string name;
  std::string head;
  bool chunked;
  std::int64_t announced;  // what OnWorkBegin should be told
};

void PrintTo(const ProgressCase& testCase, std::ostream* out) { *out << testCase.name; }

class HttpClientProgressTest : public testing::TestWithParam<ProgressCase> {};

TEST_P(HttpClientProgressTest, ReportsTheFinalBodyInBlocks) {
  constexpr std::uint64_t kSize = 300000;
  const ProgressCase& testCase = GetParam();
  LoopbackServer server([&testCase](const ReceivedRequest& request) {
    if (request.Target() == "/start") return Reply::Redirect("/body");
    if (testCase.chunked) return Reply().Send(testCase.head + Chunked(PatternBytes(kSize), 70000));
    return Reply().Send(testCase.head).SendPattern(kSize);
  });
  HttpClient client;
  UseTestSettings(client);
  std::vector<std::int64_t> begins;
  std::vector<std::int64_t> counts;
  client.OnWorkBegin = [&](std::int64_t total) { begins.push_back(total); };
  client.OnWork = [&](std::int64_t count) { counts.push_back(count); };
  RecordingSink sink;

  client.Get(server.Url("/start"), sink);

  EXPECT_EQ(begins, std::vector<std::int64_t>{testCase.announced});
  ASSERT_FALSE(counts.empty());
  std::int64_t previous = 0;
  for (const auto count : counts) {
    EXPECT_GT(count, previous);
    EXPECT_LE(count - previous, static_cast<std::int64_t>(kMaxBlock));
    previous = count;
  }
  EXPECT_EQ(counts.back(), static_cast<std::int64_t>(kSize));
  EXPECT_TRUE(SameBytes(sink.Data(), PatternBytes(kSize)));
}

INSTANTIATE_TEST_SUITE_P(
    Framings, HttpClientProgressTest,
    testing::Values(ProgressCase{"ContentLength", ContentLengthHead(300000), false, 300000},
                    ProgressCase{"Chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true, 0},
                    ProgressCase{"UntilClose", "HTTP/1.1 200 OK\r\n\r\n", false, 0}),
    [](const auto& info) { return info.param.name; });

TEST(HttpClientStreamingTest, LargeBodyReachesTheSinkInBoundedBlocks) {
  constexpr std::uint64_t kSize = 5ull << 20;
  LoopbackServer server([](const ReceivedRequest&) {
    return Reply().Send(ContentLengthHead(kSize)).SendPattern(kSize);
  });
  HttpClient client;
  UseTestSettings(client);
  RecordingSink sink;

  client.Get(server.Url("/big.flv"), sink);

  const auto blocks = sink.Blocks();
  EXPECT_GT(blocks.size(), kSize / kMaxBlock - 1);
  EXPECT_LE(*std::max_element(blocks.begin(), blocks.end()), kMaxBlock);
  EXPECT_TRUE(SameBytes(sink.Data(), PatternBytes(kSize)));
}

// ---------------------------------------------------------------------------
// Disconnect

enum class Phase { Connecting, AwaitingAnswer, BodyStalled, BodyTrickling };

const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::Connecting: return "Connecting";
    case Phase::AwaitingAnswer: return "AwaitingAnswer";
    case Phase::BodyStalled: return "BodyStalled";
    case Phase::BodyTrickling: return "BodyTrickling";
  }
  return "Unknown";
}

void PrintTo(Phase phase, std::ostream* out) { *out << PhaseName(phase); }

class HttpClientDisconnectTest : public testing::TestWithParam<Phase> {};

TEST_P(HttpClientDisconnectTest, EndsTheRunningGetAtOnce) {
  constexpr std::uint64_t kSentBeforeStall = 256 * 1024;
  UnansweredListener unanswered;
  LoopbackServer server([](const ReceivedRequest& request) {
    const std::string target = request.Target();
    if (target == "/stall") return Reply().Stall();
    if (target == "/stalled-body") {
      return Reply().Send(ContentLengthHead(10ull << 20)).SendPattern(kSentBeforeStall).Stall();
    }
    if (target == "/trickle") {
      Reply reply;
      reply.Send(ContentLengthHead(1000 * 1000));
      for (int piece = 0; piece < 1000; ++piece) {
        reply.Send(std::string(1000, 'x')).Pause(20ms);
      }
      return reply;
    }
    return Reply::Ok("fine");
  });
  HttpClient client;
  UseTestSettings(client);
  client.ConnectTimeout = 30s;
  client.ReadTimeout = 30s;
  RecordingSink sink;

  std::string url;
  std::function<bool()> reached;
  switch (GetParam()) {
    case Phase::Connecting:
      url = unanswered.Url("/");
      reached = [&] { return unanswered.PendingConnects() > 0; };
      break;
    case Phase::AwaitingAnswer:
      url = server.Url("/stall");
      reached = [&] { return !server.Requests().empty(); };
      break;
    case Phase::BodyStalled:
      url = server.Url("/stalled-body");
      reached = [&] { return sink.Size() == kSentBeforeStall; };
      break;
    case Phase::BodyTrickling:
      url = server.Url("/trickle");
      reached = [&] { return sink.Size() > 0; };
      break;
  }

  {
    BackgroundGet get(client, url, sink);
    ASSERT_TRUE(WaitFor(reached, 10s));
    EXPECT_TRUE(client.Connected());

    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    ASSERT_TRUE(WaitFor([&] { return get.Done(); }, 2s));
    ASSERT_TRUE(get.Error());
    EXPECT_THROW(std::rethrow_exception(get.Error()), HttpError);
  }
  client.Disconnect();
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(Fetch(client, server.Url("/after")), "fine");
}

INSTANTIATE_TEST_SUITE_P(Phases, HttpClientDisconnectTest,
                         testing::Values(Phase::Connecting, Phase::AwaitingAnswer,
                                         Phase::BodyStalled, Phase::BodyTrickling),
                         [](const auto& info) { return std::string(PhaseName(info.param)); });

TEST(HttpClientIdleTest, DisconnectWithNothingRunningIsHarmless) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply::Ok("fine"); });
  HttpClient client;
  UseTestSettings(client);
  client.Disconnect();
  client.Disconnect();
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(Fetch(client, server.Url("/")), "fine");
  EXPECT_FALSE(client.Connected());
}

TEST(HttpClientStopTest, ShouldStopEndsAGetBeforeItConnectsAndWhileItWaits) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply().Stall(); });
  HttpClient client;
  UseTestSettings(client);
  client.ReadTimeout = 30s;
  std::atomic<bool> stop{true};
  client.ShouldStop = [&] { return stop.load(); };
  RecordingSink sink;

  EXPECT_THROW(client.Get(server.Url("/"), sink), HttpError);
  EXPECT_EQ(server.Connections(), 0);

  stop = false;
  BackgroundGet get(client, server.Url("/"), sink);
  ASSERT_TRUE(WaitFor([&] { return !server.Requests().empty(); }, 10s));
  stop = true;
  // Without a Disconnect to wake it, the Get still notices within its
  // longest sleep, far inside the read time-out.
  ASSERT_TRUE(WaitFor([&] { return get.Done(); }, 10s));
  EXPECT_NE(get.Error(), nullptr);
}

// ---------------------------------------------------------------------------
// A failing sink

class SinkFailure : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ThrowingSink : public ByteSink {
public:
  void Write(const char*, std::size_t) override {
    ++writes;
    throw SinkFailure("disk full");
  }
  int writes = 0;
};

TEST(HttpClientSinkTest, SinkFailureStopsTheGet) {
  LoopbackServer server([](const ReceivedRequest&) {
    return Reply().Send(ContentLengthHead(10ull << 20)).SendPattern(1ull << 20).Stall();
  });
  HttpClient client;
  UseTestSettings(client);
  client.ReadTimeout = 30s;
  ThrowingSink sink;
  const auto start = std::chrono::steady_clock::now();

  try {
    client.Get(server.Url("/"), sink);
    ADD_FAILURE() << "Get returned normally";
  } catch (const SinkFailure&) {
  } catch (const HttpError&) {
  }

  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(sink.writes, 1);
  EXPECT_FALSE(client.Connected());
}

}  // namespace
