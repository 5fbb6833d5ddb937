/*
 * Exercises HttpClient end to end against scripted loopback servers. Each test builds a
 * LoopbackServer whose handler maps a ReceivedRequest to a scripted Reply, runs a Get into a sink,
 * then checks what the sink received and what the server recorded: request lines, header lists and
 * connection counts. The helpers at the top set short time-outs, frame chunked bodies and build
 * the expected header lists, so most tests are tables of cases run through one test body.
 * RecordingSink and BackgroundGet let the test thread watch a Get from outside, which the
 * disconnect and stop tests need in order to act while it runs.
 */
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

#include "support/LoopbackServer.h"
#include "support/SameBytes.h"
#include "support/ProxyTypeName.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

// UseTestSettings puts this on every client, so ClientHeaders can predict the User-Agent line
// exactly.
constexpr char kUserAgent[] = "Vantorel-Test/1.0";
// 32 KiB is the largest single sink write and the largest progress step the streaming and progress
// tests allow.
constexpr std::uint64_t kMaxBlock = 32768;

// Keeps what the client writes, block by block; safe to read from other threads.
class RecordingSink : public ByteSink {
public:
  // Each call appends its bytes and also records its size, so Blocks() shows how the client split
  // the body. Size() may be polled by the test thread while a BackgroundGet is still writing.
  void Write(const char* data, std::size_t size) override {
    std::lock_guard lock(mutex_);
    data_.append(data, size);
    blocks_.push_back(size);
  }
  // Returns a copy, so the caller never holds a reference into data_ while another thread appends
  // to it.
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
  // Mutable so that the const readers can still lock it.
  mutable std::mutex mutex_;
  std::string data_;
  std::vector<std::size_t> blocks_;
};

// Runs a Get on a thread of its own, for tests that act while it runs.
class BackgroundGet {
public:
  // The thread starts inside the member initialiser. thread_ is declared last, so error_ and done_
  // already exist when the lambda first touches them. The url is moved into the lambda because the
  // caller's string may be gone by then. client and sink are held by reference and must outlive
  // this object.
  BackgroundGet(HttpClient& client, std::string url, ByteSink& sink)
      : thread_([this, &client, url = std::move(url), &sink] {
          try {
            client.Get(url, sink);
          } catch (...) {
            // Any exception is kept for the test thread to rethrow. If it escaped the thread
            // function, std::terminate would end the whole test run.
            error_ = std::current_exception();
          }
          // Stored after error_. The atomic's default sequentially consistent store and load mean
          // that a reader who sees true also sees the stored exception.
          done_ = true;
        }) {}
  // Joins rather than detaches, so a Get that never ends holds up the test. Tests therefore wait
  // on Done() before leaving the scope.
  ~BackgroundGet() { thread_.join(); }

  bool Done() const { return done_; }
  // Null until done_ is true, so error_ is never read while the thread may still be writing it.
  std::exception_ptr Error() const { return done_ ? error_ : nullptr; }

private:
  std::exception_ptr error_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Five-second limits stop a hung test quickly, yet they are far longer than any answer here needs.
// Tests that probe time-outs lower them afterwards.
void UseTestSettings(HttpClient& client) {
  client.UserAgent = kUserAgent;
  client.ReadTimeout = 5s;
  client.ConnectTimeout = 5s;
}

// Returns the whole body. Any exception from Get goes straight to the test.
std::string Fetch(HttpClient& client, const std::string& url) {
  RecordingSink sink;
  client.Get(url, sink);
  return sink.Data();
}

// Frames body in HTTP/1.1 chunked coding. Each piece gets its length in upper-case hex and CR LF,
// then its data and CR LF, and a zero-length chunk with an empty trailer ends the body. For "hello
// world" with piece 5 this gives 5 hello, 5 " worl", 1 d, then 0. An empty body yields only the
// terminator.
std::string Chunked(std::string_view body, std::size_t piece) {
  std::string framed;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const auto part = body.substr(at, piece);
    char size[32];
    // %zX prints size_t in upper-case hex. A 64-bit value needs at most 16 digits plus CR LF, well
    // inside the 32-byte buffer.
    std::snprintf(size, sizeof size, "%zX\r\n", part.size());
    framed += size;
    framed.append(part);
    framed += "\r\n";
  }
  return framed + "0\r\n\r\n";
}

// A bare 200 head with only Content-Length. Callers append a body that may be shorter or longer
// than the length, to test a truncated body and bytes past its end.
std::string ContentLengthHead(std::uint64_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Every byte value, with CR LF sequences in the middle.
std::string AllByteValues() {
  // 0 to 255 ascending, then the nine bytes of a chunk terminator, then 255 down to 0: 521 bytes
  // in all, NULs included. A client that treated the body as text, or scanned it for framing,
  // would cut it short or alter it.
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

// The headers in the order they go out: libcurl's Host first and its Cookie,
// when one matches, after it; then the client's own.
std::vector<std::string> ClientHeaders(const std::string& host, const std::string& cookie = {}) {
  // The Cookie line is added only when cookie is non-empty. Tests compare the whole vector, so any
  // extra or reordered header fails.
  std::vector<std::string> headers = {"Host: " + host};
  if (!cookie.empty()) {
    headers.push_back("Cookie: " + cookie);
  }
  headers.push_back("Content-Type: text/html");
  headers.push_back("Accept: text/html, */*");
  headers.push_back("User-Agent: " + std::string(kUserAgent));
  return headers;
}

// The Host value expected for a server.Url address on the loopback interface with its explicit
// port.
std::string LoopbackHost(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// "host:port" as the client named it, for answers that point back at it.
std::string HostOf(const ReceivedRequest& request) { return request.Header("Host").value_or(""); }

std::string PortOf(const ReceivedRequest& request) {
  const std::string host = HostOf(request);
  return host.substr(host.rfind(':') + 1);
}

// Request targets in arrival order, for checking a redirect chain step by step.
std::vector<std::string> Targets(const LoopbackServer& server) {
  std::vector<std::string> targets;
  for (const auto& request : server.Requests()) {
    targets.push_back(request.Target());
  }
  return targets;
}

// ---------------------------------------------------------------------------
// Requests

TEST(HttpClientRequestTest, SendsExactlyItsOwnHeadersAndACookieOnlyOnceSet) {
  // Only /first sets a cookie. The first request must carry none and the second must carry it, so
  // the two header lists differ only by the Cookie line.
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
  EXPECT_EQ(requests[0].HeaderLines(), ClientHeaders(LoopbackHost(server.Port())));
  EXPECT_EQ(requests[1].RequestLine(), "GET /path?q HTTP/1.1");
  EXPECT_EQ(requests[1].HeaderLines(), ClientHeaders(LoopbackHost(server.Port()), "k=v"));
}

TEST(HttpClientRequestTest, UserAgentIsTheBrowserTheSitesServed) {
  // The default of a fresh client, read before UseTestSettings would replace it.
  EXPECT_EQ(HttpClient().UserAgent, "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)");
}

// One row of the target table: the test name, the path appended to the server's URL, and the exact
// request-target the server must see.
struct TargetCase {
  const char* name;
  std::string path;    // after "http://127.0.0.1:port"
  std::string target;  // on the request line
};

// gtest calls this to print a failing parameter by its name instead of dumping its bytes.
void PrintTo(const TargetCase& testCase, std::ostream* out) { *out << testCase.name; }

class HttpClientTargetTest : public testing::TestWithParam<TargetCase> {};

TEST_P(HttpClientTargetTest, SendsThePathAndQueryAsTheyStand) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply::Ok("answer"); });
  HttpClient client;
  UseTestSettings(client);

  EXPECT_EQ(Fetch(client, server.Url(GetParam().path)), "answer");

  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].RequestLine(), "GET " + GetParam().target + " HTTP/1.1");
}

// Dot segments, encoded dots and double slashes must reach the server untouched. Only the fragment
// is dropped, an empty path becomes /, and blanks and bytes above 127 are percent-encoded in
// upper-case hex, so byte 0xE9 becomes %E9.
INSTANTIATE_TEST_SUITE_P(
    Addresses, HttpClientTargetTest,
    testing::Values(
        TargetCase{.name = "DotSegments", .path = "/a/../b/./c", .target = "/a/../b/./c"},
        TargetCase{.name = "DotSegmentsAtTheEnd", .path = "/a/b/..", .target = "/a/b/.."},
        TargetCase{.name = "EncodedDots", .path = "/%2e%2e/x", .target = "/%2e%2e/x"},
        TargetCase{.name = "DoubleSlash", .path = "/a//b", .target = "/a//b"},
        TargetCase{.name = "QueryWithSlashesAndEscapes", .path = "/v?a=/../b&c=%41+d",
                   .target = "/v?a=/../b&c=%41+d"},
        TargetCase{.name = "FragmentLeftOut", .path = "/v?q#part", .target = "/v?q"},
        TargetCase{.name = "NoPath", .path = "", .target = "/"},
        TargetCase{.name = "BlankInPath", .path = "/a b", .target = "/a%20b"},
        TargetCase{.name = "BlankInQuery", .path = "/v?t=a b", .target = "/v?t=a%20b"},
        TargetCase{.name = "ByteAbove127", .path = "/caf\xe9.flv", .target = "/caf%E9.flv"}),
    [](const auto& info) { return std::string(info.param.name); });

// Like TargetCase, but for a request sent through an HTTP proxy, with the expected Host line
// added.
struct ProxyTargetCase {
  const char* name;
  std::string address;  // "{origin}" stands for the origin server's host and port
  std::string target;
  std::string host;  // the Host header
};

void PrintTo(const ProxyTargetCase& testCase, std::ostream* out) { *out << testCase.name; }

class HttpClientProxyTest : public testing::TestWithParam<ProxyTargetCase> {};

// Replaces only the first {origin}, since each field holds at most one. Text without the marker,
// such as the video.invalid rows, comes back unchanged.
std::string WithOrigin(std::string text, std::uint16_t port) {
  const std::string marker = "{origin}";
  if (const auto at = text.find(marker); at != std::string::npos) {
    text.replace(at, marker.size(), LoopbackHost(port));
  }
  return text;
}

// Through an HTTP proxy the request line carries the absolute URL, with :80 added when the address
// had none. The header list must match a direct request. The origin must see no connection at all,
// so the answer can only have come from the proxy.
TEST_P(HttpClientProxyTest, ProxyGetsTheAbsoluteAddressWithItsPortAndTheSameHeaders) {
  LoopbackServer origin([](const ReceivedRequest&) { return Reply::Ok("from origin"); });
  LoopbackServer proxy([](const ReceivedRequest&) { return Reply::Ok("from proxy"); });
  HttpClient client;
  UseTestSettings(client);
  client.ProxyHost = "127.0.0.1";
  client.ProxyPort = proxy.Port();

  EXPECT_EQ(Fetch(client, WithOrigin(GetParam().address, origin.Port())), "from proxy");

  const auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].RequestLine(),
            "GET " + WithOrigin(GetParam().target, origin.Port()) + " HTTP/1.1");
  EXPECT_EQ(requests[0].HeaderLines(), ClientHeaders(WithOrigin(GetParam().host, origin.Port())));
  EXPECT_EQ(origin.Connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, HttpClientProxyTest,
    testing::Values(
        ProxyTargetCase{.name = "WithPort", .address = "http://{origin}/path?q",
                        .target = "http://{origin}/path?q", .host = "{origin}"},
        // The proxy resolves the name, so it need not exist here.
        ProxyTargetCase{.name = "WithoutPort", .address = "http://video.invalid/a/../b?c",
                        .target = "http://video.invalid:80/a/../b?c", .host = "video.invalid"},
        ProxyTargetCase{.name = "WithPort80AndFragment", .address = "http://video.invalid:80/v#x",
                        .target = "http://video.invalid:80/v", .host = "video.invalid"},
        ProxyTargetCase{.name = "BlankAndHighByte", .address = "http://video.invalid/a b\xe9",
                        .target = "http://video.invalid:80/a%20b%E9", .host = "video.invalid"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs once for each SOCKS kind in ProxyType.
class HttpClientSocksTest : public testing::TestWithParam<ProxyType> {};

// The scripted server answers HTTP only, so the handshake of a SOCKS client
// gets no answer: the client reaches the proxy and sends it no HTTP request.
TEST_P(HttpClientSocksTest, SpeaksSocksToTheProxy) {
  LoopbackServer proxy([](const ReceivedRequest&) { return Reply::Ok("an HTTP proxy"); });
  HttpClient client;
  UseTestSettings(client);
  // The proxy never answers the handshake, so a short connect limit lets the Get fail quickly.
  client.ConnectTimeout = 300ms;
  client.ProxyKind = GetParam();
  client.ProxyHost = "127.0.0.1";
  client.ProxyPort = proxy.Port();
  RecordingSink sink;

  // The target is a closed port, so no route through the proxy could succeed. The checks below
  // only look at how the proxy was contacted.
  EXPECT_THROW(client.Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/v", sink), HttpError);

  // One connection but no parsed HTTP request shows that the client dialled the proxy and sent it
  // something other than HTTP.
  EXPECT_EQ(proxy.Connections(), 1);
  EXPECT_TRUE(proxy.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, HttpClientSocksTest,
                         testing::Values(ProxyType::Socks4, ProxyType::Socks4a, ProxyType::Socks5,
                                         ProxyType::Socks5h),
                         [](const auto& info) { return std::string(ProxyTypeName(info.param)); });

// One row of the bypass table: the host used in the address, the no-proxy list, and whether the
// origin or the proxy should answer.
struct BypassCase {
  const char* name;
  std::string host;  // of the address asked for
  std::string noProxy;
  bool direct;
};

void PrintTo(const BypassCase& testCase, std::ostream* out) { *out << testCase.name; }

class HttpClientBypassTest : public testing::TestWithParam<BypassCase> {};

TEST_P(HttpClientBypassTest, HostsThatTheListNamesAreReachedDirectly) {
  LoopbackServer origin([](const ReceivedRequest&) { return Reply::Ok("from origin"); });
  LoopbackServer proxy([](const ReceivedRequest&) { return Reply::Ok("from proxy"); });
  HttpClient client;
  UseTestSettings(client);
  client.ProxyHost = "127.0.0.1";
  client.ProxyPort = proxy.Port();
  client.NoProxy = GetParam().noProxy;

  // HostUrl addresses the origin's port under the row's host name. The body text tells which
  // server answered.
  EXPECT_EQ(Fetch(client, origin.HostUrl(GetParam().host, "/v")),
            GetParam().direct ? "from origin" : "from proxy");
}

// An empty list sends everything through the proxy. A listed address, a CIDR network containing
// it, a listed name or a lone * goes direct. A different address still uses the proxy.
INSTANTIATE_TEST_SUITE_P(
    Lists, HttpClientBypassTest,
    testing::Values(BypassCase{.name = "EmptyList", .host = "127.0.0.1", .noProxy = "", .direct = false},
                    BypassCase{.name = "Address", .host = "127.0.0.1", .noProxy = "127.0.0.1", .direct = true},
                    BypassCase{.name = "Network", .host = "127.0.0.1", .noProxy = "10.0.0.0/8, 127.0.0.0/8",
                               .direct = true},
                    BypassCase{.name = "OtherAddress", .host = "127.0.0.1", .noProxy = "127.0.0.2",
                               .direct = false},
                    BypassCase{.name = "Name", .host = "localhost", .noProxy = "example.com,localhost",
                               .direct = true},
                    BypassCase{.name = "Everything", .host = "localhost", .noProxy = "*", .direct = true}),
    [](const auto& info) { return std::string(info.param.name); });

// One row for calling BypassesProxy directly, with no sockets involved.
struct BypassRuleCase {
  const char* name;
  const char* host;
  const char* noProxy;
  bool bypassed;
};

void PrintTo(const BypassRuleCase& testCase, std::ostream* out) { *out << testCase.name; }

class BypassesProxyTest : public testing::TestWithParam<BypassRuleCase> {};

// BypassesProxy is called on its own here, so the rules of the no-proxy list are pinned down
// without any network.
TEST_P(BypassesProxyTest, MatchesAsCurlDoes) {
  EXPECT_EQ(BypassesProxy(GetParam().host, GetParam().noProxy), GetParam().bypassed);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, BypassesProxyTest,
    testing::Values(
        BypassRuleCase{.name = "EmptyList", .host = "example.com", .noProxy = "", .bypassed = false},
        BypassRuleCase{.name = "StarAlone", .host = "example.com", .noProxy = "*", .bypassed = true},
        BypassRuleCase{.name = "StarInAList", .host = "example.com", .noProxy = "a.org,*", .bypassed = false},
        BypassRuleCase{.name = "SameName", .host = "example.com", .noProxy = "example.com", .bypassed = true},
        BypassRuleCase{.name = "OtherLetterCase", .host = "Example.COM", .noProxy = "example.com",
                       .bypassed = true},
        BypassRuleCase{.name = "Subdomain", .host = "www.example.com", .noProxy = "example.com",
                       .bypassed = true},
        BypassRuleCase{.name = "LeadingDot", .host = "www.example.com", .noProxy = ".example.com",
                       .bypassed = true},
        BypassRuleCase{.name = "LeadingDotOwnName", .host = "example.com", .noProxy = ".example.com",
                       .bypassed = true},
        BypassRuleCase{.name = "SameEnding", .host = "notexample.com", .noProxy = "example.com",
                       .bypassed = false},
        BypassRuleCase{.name = "ParentOfTheName", .host = "example.com", .noProxy = "www.example.com",
                       .bypassed = false},
        BypassRuleCase{.name = "TrailingDots", .host = "example.com.", .noProxy = "example.com.",
                       .bypassed = true},
        BypassRuleCase{.name = "CommasAndBlanks", .host = "b.org", .noProxy = " a.org , ,b.org ",
                       .bypassed = true},
        BypassRuleCase{.name = "BlanksOnly", .host = "b.org", .noProxy = "a.org b.org", .bypassed = true},
        BypassRuleCase{.name = "Ipv4Address", .host = "192.168.1.5", .noProxy = "192.168.1.5",
                       .bypassed = true},
        BypassRuleCase{.name = "Ipv4Network", .host = "192.168.1.5", .noProxy = "192.168.0.0/16",
                       .bypassed = true},
        BypassRuleCase{.name = "Ipv4OtherNetwork", .host = "192.169.1.5", .noProxy = "192.168.0.0/16",
                       .bypassed = false},
        BypassRuleCase{.name = "Ipv4EndingIsNoMatch", .host = "10.0.0.1", .noProxy = "0.0.1",
                       .bypassed = false},
        BypassRuleCase{.name = "Ipv6Address", .host = "[::1]", .noProxy = "::1", .bypassed = true},
        BypassRuleCase{.name = "Ipv6Network", .host = "fd00::5", .noProxy = "fd00::/8", .bypassed = true},
        BypassRuleCase{.name = "Ipv6OtherNetwork", .host = "fe80::5", .noProxy = "fd00::/8",
                       .bypassed = false},
        BypassRuleCase{.name = "NameIsNoAddress", .host = "localhost", .noProxy = "127.0.0.1",
                       .bypassed = false}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a non-empty host together with a non-zero port turns the proxy on. Anything less goes
// direct, even though http_proxy points at a live proxy. no_proxy is unset in both spellings so it
// cannot be the reason a request went direct.
TEST(HttpClientRequestTest, IncompleteProxySettingsMeanDirectDespiteEnvironment) {
  LoopbackServer origin([](const ReceivedRequest&) { return Reply::Ok("from origin"); });
  LoopbackServer proxy([](const ReceivedRequest&) { return Reply::Ok("from proxy"); });
  ScopedEnvironment environment;
  environment.Set("http_proxy", proxy.Url(""));
  environment.Unset("no_proxy");
  environment.Unset("NO_PROXY");

  // Each pair leaves exactly one of the two settings missing.
  const std::pair<std::string, int> settings[] = {{"127.0.0.1", 0}, {"", proxy.Port()}};
  for (const auto& [host, port] : settings) {
    SCOPED_TRACE("ProxyHost '" + host + "', ProxyPort " + std::to_string(port));
    HttpClient client;
    UseTestSettings(client);
    client.ProxyHost = host;
    client.ProxyPort = port;
    EXPECT_EQ(Fetch(client, origin.Url("/direct")), "from origin");
  }
  // No connection to the proxy in either round shows that neither client fell back to the
  // environment.
  EXPECT_EQ(proxy.Connections(), 0);
}

TEST(HttpClientRequestTest, ControlCharacterInAddressIsRefusedBeforeConnecting) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply::Ok("answer"); });
  // CR LF, a lone LF, a tab, an embedded NUL and byte 0x01. The NUL path is built with an explicit
  // length of 4, because a plain literal would end at the NUL.
  const std::string paths[] = {"/a\r\nX-Evil: 1", "/a\nX-Evil: 1", "/a\tb",
                               std::string("/a\0b", 4), "/a\x01"};
  for (const auto& path : paths) {
    SCOPED_TRACE(testing::PrintToString(path));
    HttpClient client;
    UseTestSettings(client);
    RecordingSink sink;
    // Each refused address must throw HttpError and leave the sink empty.
    EXPECT_THROW(client.Get(server.Url(path), sink), HttpError);
    EXPECT_EQ(sink.Size(), 0u);
  }
  // Connections are accepted in order, so once this one is answered any
  // earlier connection would have been counted.
  HttpClient probe;
  // A separate client, so the refused clients' state cannot affect the probe.
  UseTestSettings(probe);
  EXPECT_EQ(Fetch(probe, server.Url("/probe")), "answer");
  // Exactly one connection, the probe's, shows that none of the refused Gets dialled the server.
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(Targets(server), std::vector<std::string>{"/probe"});
}

// ---------------------------------------------------------------------------
// Redirects and cookies

class HttpClientRedirectCodeTest : public testing::TestWithParam<int> {};

TEST_P(HttpClientRedirectCodeTest, FollowsRelativeAndAbsoluteLocationsWithGet) {
  const int code = GetParam();
  // The chain runs /dir/start, then next relative to /dir/, then ../other/page?x=1, then /abs,
  // then an absolute URL back to the same host whose path keeps its dot segments. Any other target
  // gets 404, so a wrongly resolved step fails visibly.
  LoopbackServer server([code](const ReceivedRequest& request) {
    const std::string target = request.Target();
    if (target == "/dir/start") return Reply::Redirect("next", code);
    if (target == "/dir/next") return Reply::Redirect("../other/page?x=1", code);
    if (target == "/other/page?x=1") return Reply::Redirect("/abs", code);
    if (target == "/abs") return Reply::Redirect("http://" + HostOf(request) + "/kept/../final", code);
    if (target == "/kept/../final") return Reply::Ok("done");
    return Reply::Status(404);
  });
  HttpClient client;
  UseTestSettings(client);

  EXPECT_EQ(Fetch(client, server.Url("/dir/start")), "done");

  // A relative Location is resolved, dot segments and all; an absolute one
  // stands as it is.
  EXPECT_EQ(Targets(server), (std::vector<std::string>{"/dir/start", "/dir/next", "/other/page?x=1",
                                                       "/abs", "/kept/../final"}));
  // rfind with position 0 is a prefix test: every hop must be sent as a GET.
  for (const auto& request : server.Requests()) {
    EXPECT_EQ(request.RequestLine().rfind("GET ", 0), 0u) << request.RequestLine();
  }
}

// Any answer with a Location is a redirect, whatever its status.
INSTANTIATE_TEST_SUITE_P(Codes, HttpClientRedirectCodeTest,
                         testing::Values(200, 201, 301, 302, 303, 304, 307, 308, 404, 500),
                         [](const auto& info) { return "Status" + std::to_string(info.param); });

// The redirect's body never ends and the connection stays open. The client must follow the
// Location without reading that body to its end.
TEST(HttpClientRedirectTest, RedirectWhoseBodyNeverEndsIsFollowedAtOnce) {
  LoopbackServer server([](const ReceivedRequest& request) {
    if (request.Target() == "/start") {
      return Reply().Send("HTTP/1.1 302 Found\r\nLocation: /next\r\n\r\nendless").Stall();
    }
    return Reply::Ok("arrived");
  });
  HttpClient client;
  UseTestSettings(client);
  client.ReadTimeout = 60s;  // a Get that waited for the close would fail the test by time-out

  EXPECT_EQ(Fetch(client, server.Url("/start")), "arrived");
}

// Set-Cookie and Set-Cookie2 both fill the client's cookie store.
class HttpClientCookieTest : public testing::TestWithParam<std::string> {
protected:
  // Builds one header line under the parameter's name, for example "Set-Cookie2: a=1" followed by
  // CR LF.
  std::string SetCookie(const std::string& value) const { return GetParam() + ": " + value + "\r\n"; }
};

TEST_P(HttpClientCookieTest, HostOnlyCookiesFollowTheirHostAcrossRedirects) {
  LoopbackServer server([this](const ReceivedRequest& request) {
    const std::string target = request.Target();
    if (target == "/a") {
      return Reply::Redirect("http://localhost:" + PortOf(request) + "/b", 302, SetCookie("a=1"));
    }
    if (target == "/b") {
      return Reply::Redirect("http://127.0.0.1:" + PortOf(request) + "/c", 302, SetCookie("b=2"));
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

// The inner block destroys the first client before fresh is made. The third request therefore
// shows whether any of the first client's cookies outlive it.
TEST_P(HttpClientCookieTest, CookiesLastForTheClientAndNoLonger) {
  LoopbackServer server([this](const ReceivedRequest& request) {
    if (request.Target() == "/set") return Reply::Ok("", SetCookie("session=42"));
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

// gtest test names may contain only letters, digits and underscores, so the hyphen is dropped.
INSTANTIATE_TEST_SUITE_P(Headers, HttpClientCookieTest, testing::Values("Set-Cookie", "Set-Cookie2"),
                         [](const auto& info) {
                           return info.param == "Set-Cookie" ? std::string("SetCookie")
                                                              : std::string("SetCookie2");
                         });

// One row: the Set-Cookie2 headers sent with the redirect, and the Cookie line expected on the
// next request, or none.
struct Cookie2Case {
  const char* name;
  std::string headers;  // of the redirect from /set to /dir/page
  std::optional<std::string> cookie;  // sent with /dir/page
};

void PrintTo(const Cookie2Case& testCase, std::ostream* out) { *out << testCase.name; }

class HttpClientCookie2Test : public testing::TestWithParam<Cookie2Case> {};

// The handler captures nothing. It can still read the row because GetParam is a static member in
// gtest.
TEST_P(HttpClientCookie2Test, AttributesRuleWhereTheCookieGoes) {
  LoopbackServer server([](const ReceivedRequest& request) {
    if (request.Target() == "/set") return Reply::Redirect("/dir/page", 302, GetParam().headers);
    return Reply::Ok("page");
  });
  HttpClient client;
  UseTestSettings(client);

  EXPECT_EQ(Fetch(client, server.Url("/set")), "page");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Header("Cookie"), GetParam().cookie);
}

// Quoted values keep their quotes. One header may carry two cookies separated by a comma outside
// quotes. Path and Domain limit where a cookie is sent, Max-Age=0 removes an earlier cookie, and a
// cookie with no name is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cookies, HttpClientCookie2Test,
    testing::Values(
        Cookie2Case{.name = "Versioned", .headers = "Set-Cookie2: c=3; Version=\"1\"\r\n", .cookie = "c=3"},
        Cookie2Case{.name = "QuotedValue", .headers = "Set-Cookie2: c=\"a b\"; Version=1\r\n",
                    .cookie = "c=\"a b\""},
        Cookie2Case{.name = "TwoInOneHeader",
                    .headers = "Set-Cookie2: a=1; Path=\"/dir\"; Comment=\"x, y\", b=2; Version=1\r\n",
                    .cookie = "a=1; b=2"},  // the longer path first
        Cookie2Case{.name = "MatchingPath", .headers = "Set-Cookie2: c=3; Path=\"/dir\"\r\n",
                    .cookie = "c=3"},
        Cookie2Case{.name = "OtherPath", .headers = "Set-Cookie2: c=3; Path=\"/other\"\r\n",
                    .cookie = std::nullopt},
        Cookie2Case{.name = "OwnDomain", .headers = "Set-Cookie2: c=3; Domain=127.0.0.1\r\n",
                    .cookie = "c=3"},
        Cookie2Case{.name = "ForeignDomain", .headers = "Set-Cookie2: c=3; Domain=\".example.com\"\r\n",
                    .cookie = std::nullopt},
        Cookie2Case{.name = "RemovedByMaxAgeZero",
                    .headers = "Set-Cookie2: c=3; Version=1\r\nSet-Cookie2: c=3; Max-Age=0\r\n",
                    .cookie = std::nullopt},
        Cookie2Case{.name = "LastingByMaxAge", .headers = "Set-Cookie2: c=3; Max-Age=3600\r\n",
                    .cookie = "c=3"},
        Cookie2Case{.name = "NoName", .headers = "Set-Cookie2: =3\r\n", .cookie = std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// With 14 redirects the fifteenth request gets the body. With 15, the client stops after its
// fifteenth request and throws HttpRedirectLimit with nothing written. The limit therefore counts
// requests, not redirects.
TEST(HttpClientRedirectTest, FifteenRequestsAtMost) {
  for (const int redirects : {14, 15}) {
    SCOPED_TRACE(std::to_string(redirects) + " redirects");
    LoopbackServer server([redirects](const ReceivedRequest& request) {
      // The hop number is the text after /hop/. stoi would throw on anything else, but every
      // request here uses that form.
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
    // Fifteen requests in both rounds: in one the last request gets the body, in the other the
    // redirect limit is reached.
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
  // The https address is tried once as the first address and once as a Location. The scheme check
  // must apply to both, and the sink must stay empty in each case.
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
  // A std::string rather than a const char*, because ValuesIn copies rows built at run time.
  std::string name;
  Reply reply;
  std::string expected;
};

void PrintTo(const BodyCase& testCase, std::ostream* out) { *out << testCase.name; }

class HttpClientBodyTest : public testing::TestWithParam<BodyCase> {};

TEST_P(HttpClientBodyTest, WritesTheBodyByteForByte) {
  // The handler returns a copy of the row's scripted Reply for every request.
  LoopbackServer server([](const ReceivedRequest&) { return GetParam().reply; });
  HttpClient client;
  UseTestSettings(client);
  RecordingSink sink;

  client.Get(server.Url("/video.flv"), sink);

  EXPECT_TRUE(SameBytes(sink.Data(), GetParam().expected));
  // After a successful Get the client is expected to hold no connection open.
  EXPECT_FALSE(client.Connected());
}

// Built once when the suite is instantiated. binary is shared by the two binary rows.
std::vector<BodyCase> BodyCases() {
  const std::string binary = AllByteValues();
  // Rows cover each framing: a length, chunked with extensions and trailers, and read until close.
  // An unusable Content-Length falls back to reading until close, while 204 and a zero length give
  // nothing. A 100 Continue head is skipped, bytes past the length are dropped, a head arrives
  // split across pauses, and 3,000,000-byte bodies are read both ways.
  return {
      {.name = "ContentLength", .reply = Reply().Send(ContentLengthHead(11) + "hello world"),
       .expected = "hello world"},
      // The read time-out would fail a Get that waited for the close.
      {.name = "ContentLengthWithTheConnectionKeptOpen",
       .reply = Reply().Send(ContentLengthHead(5) + "hello").Stall(), .expected = "hello"},
      {.name = "Chunked",
       .reply = Reply().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "5\r\nhello\r\nA;name=value\r\n, chunked!\r\n0\r\n\r\n"),
       .expected = "hello, chunked!"},
      {.name = "ChunkedWithTrailer",
       .reply = Reply().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "5\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n"),
       .expected = "hello"},
      {.name = "UntilClose", .reply = Reply().Send("HTTP/1.1 200 OK\r\n\r\nuntil the server closes"),
       .expected = "until the server closes"},
      {.name = "Http10UntilClose", .reply = Reply().Send("HTTP/1.0 200 OK\r\n\r\nold server"),
       .expected = "old server"},
      // A Content-Length that is not a whole number of 0 or more: read until
      // the server closes.
      {.name = "LettersForContentLength",
       .reply = Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nbody text"),
       .expected = "body text"},
      {.name = "NegativeContentLength",
       .reply = Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nbody text"),
       .expected = "body text"},
      {.name = "EmptyContentLength",
       .reply = Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\nbody text"),
       .expected = "body text"},
      {.name = "ZeroContentLength", .reply = Reply().Send(ContentLengthHead(0) + "not body").Stall(),
       .expected = ""},
      {.name = "NoContent", .reply = Reply().Send("HTTP/1.1 204 No Content\r\n\r\n"), .expected = ""},
      {.name = "OtherSuccessStatus",
       .reply = Reply().Send("HTTP/1.1 203 Non-Authoritative Information\r\nContent-Length: 3\r\n\r\nabc"),
       .expected = "abc"},
      {.name = "BinaryWithContentLength", .reply = Reply().Send(ContentLengthHead(binary.size()) + binary),
       .expected = binary},
      {.name = "BinaryChunked",
       .reply = Reply().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(binary, 100)),
       .expected = binary},
      {.name = "AfterContinue",
       .reply = Reply().Send("HTTP/1.1 100 Continue\r\n\r\n" + ContentLengthHead(2) + "ok"),
       .expected = "ok"},
      {.name = "BytesBeyondContentLengthDropped", .reply = Reply().Send(ContentLengthHead(5) + "helloEXTRA"),
       .expected = "hello"},
      {.name = "ArrivingInPieces",
       .reply = Reply()
                    .Send("HTTP/1.1 200 OK\r\nContent-")
                    .Pause(30ms)
                    .Send("Length: 6\r\n\r\nab")
                    .Pause(30ms)
                    .Send("cdef"),
       .expected = "abcdef"},
      {.name = "LargeWithContentLength", .reply = Reply().Send(ContentLengthHead(3000000)).SendPattern(3000000),
       .expected = PatternBytes(3000000)},
      {.name = "LargeUntilClose", .reply = Reply().Send("HTTP/1.1 200 OK\r\n\r\n").SendPattern(3000000),
       .expected = PatternBytes(3000000)},
  };
}

INSTANTIATE_TEST_SUITE_P(Answers, HttpClientBodyTest, testing::ValuesIn(BodyCases()),
                         [](const auto& info) { return info.param.name; });

// One row for an answer that must end in HttpError, with the body bytes the server sent.
struct FailureCase {
  std::string name;
  Reply reply;
  std::string sent;  // the body bytes sent, of which a prefix may be written
};

void PrintTo(const FailureCase& testCase, std::ostream* out) { *out << testCase.name; }

class HttpClientFailureTest : public testing::TestWithParam<FailureCase> {};

// rfind(data, 0) == 0 checks that the written bytes are a prefix of the sent body. The client may
// write some, all or none of what arrived, but nothing it did not receive.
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
  // In CutShortWhileChunked, the hex size 10 announces 16 bytes but only "part" arrives. In
  // BrokenChunkSize, "zz" is not a hex size, so at most "hello" may be written and the later
  // chunks never are.
  return {
      // Answers that are not 2xx: nothing of them is written.
      {.name = "NotFoundWithBody", .reply = Reply::Status(404, "not here"), .sent = ""},
      {.name = "ServerError", .reply = Reply::Status(500, "oops"), .sent = ""},
      {.name = "NotModified", .reply = Reply::Status(304), .sent = ""},
      {.name = "RedirectWithoutLocation",
       .reply = Reply().Send("HTTP/1.1 302 Found\r\nContent-Length: 4\r\n\r\nlost"), .sent = ""},
      {.name = "Unauthorized", .reply = Reply::Status(401, "who?", "WWW-Authenticate: Basic realm=\"v\"\r\n"),
       .sent = ""},
      {.name = "ProxyAuthenticationRequired",
       .reply = Reply::Status(407, "who?", "Proxy-Authenticate: Basic realm=\"v\"\r\n"), .sent = ""},
      // Every interim answer but 100 fails.
      {.name = "SwitchingProtocols",
       .reply = Reply().Send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                             "Connection: Upgrade\r\n\r\nframes"),
       .sent = ""},
      {.name = "Processing",
       .reply = Reply().Send("HTTP/1.1 102 Processing\r\n\r\n" + ContentLengthHead(2) + "ok"), .sent = ""},
      {.name = "EarlyHints",
       .reply = Reply().Send("HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n" + ContentLengthHead(2) + "ok"),
       .sent = ""},
      {.name = "GarbageStatusLine", .reply = Reply().Send("garbage garbage\r\n\r\nbody"), .sent = ""},
      {.name = "NothingAtAll", .reply = Reply(), .sent = ""},
      {.name = "HeadersNeverEnd", .reply = Reply().Send("HTTP/1.1 200 OK\r\nContent-Len").Stall(), .sent = ""},
      // Bodies that break off: what arrived may have been written.
      {.name = "CutShortOfContentLength", .reply = Reply().Send(ContentLengthHead(100) + "only a part"),
       .sent = "only a part"},
      {.name = "CutShortWhileChunked",
       .reply = Reply().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n10\r\npart"),
       .sent = "hellopart"},
      {.name = "BrokenChunkSize",
       .reply = Reply().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\nab\r\n0\r\n\r\n"),
       .sent = "hello"},
  };
}

INSTANTIATE_TEST_SUITE_P(Answers, HttpClientFailureTest, testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Time-outs

// Gets url and expects an HttpError well before `bound` (the limits at work are
// much shorter).
void ExpectFailsWithin(HttpClient& client, const std::string& url, std::chrono::seconds bound) {
  // A fresh sink each call. The elapsed-time check shows that a short limit, not the five-second
  // default, ended the Get.
  RecordingSink sink;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(client.Get(url, sink), HttpError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, bound);
  // A failed Get must also leave the client disconnected.
  EXPECT_FALSE(client.Connected());
}

// /silent sends nothing. The other path sends a head promising 100000 bytes, delivers 1000 of
// them, then stalls. The 300 ms read limit must end the Get both before the head and in the middle
// of the body.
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

// A refused connect must surface as HttpError, not hang.
TEST(HttpClientTimeoutTest, RefusedConnectionFails) {
  HttpClient client;
  UseTestSettings(client);
  ExpectFailsWithin(client, "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", 10s);
}

// The read limit is raised to 30 s, so failing within 10 s can only come from the 300 ms connect
// limit.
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
  // One framing for the progress test: the head to send, whether the body is chunked, and the
  // total OnWorkBegin should receive.
  std::string name;
  std::string head;
  bool chunked;
  std::int64_t announced;  // what OnWorkBegin should be told
};

void PrintTo(const ProgressCase& testCase, std::ostream* out) { *out << testCase.name; }

class HttpClientProgressTest : public testing::TestWithParam<ProgressCase> {};

// The redirect hop checks that the redirect's own answer reports no progress. OnWorkBegin must
// fire exactly once, for the final body, with its Content-Length, or with 0 when the length is
// unknown.
TEST_P(HttpClientProgressTest, ReportsTheFinalBodyInBlocks) {
  constexpr std::uint64_t kSize = 300000;
  const ProgressCase& testCase = GetParam();
  LoopbackServer server([&testCase](const ReceivedRequest& request) {
    if (request.Target() == "/start") return Reply::Redirect("/body");
    // Chunks of 70000 bytes are larger than kMaxBlock, so the client must split a chunk across
    // several writes. 300000 bytes makes four 70000-byte chunks and one of 20000.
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
  // Counts are running totals. Each must grow by at least one byte and at most kMaxBlock, and the
  // last must equal the body size.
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
    testing::Values(ProgressCase{.name = "ContentLength", .head = ContentLengthHead(300000),
                                 .chunked = false, .announced = 300000},
                    ProgressCase{.name = "Chunked",
                                 .head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                 .chunked = true, .announced = 0},
                    ProgressCase{.name = "UntilClose", .head = "HTTP/1.1 200 OK\r\n\r\n",
                                 .chunked = false, .announced = 0}),
    [](const auto& info) { return info.param.name; });

TEST(HttpClientStreamingTest, LargeBodyReachesTheSinkInBoundedBlocks) {
  // 5 MiB, which is 5242880 bytes.
  constexpr std::uint64_t kSize = 5ull << 20;
  LoopbackServer server([](const ReceivedRequest&) {
    return Reply().Send(ContentLengthHead(kSize)).SendPattern(kSize);
  });
  HttpClient client;
  UseTestSettings(client);
  RecordingSink sink;

  client.Get(server.Url("/big.flv"), sink);

  const auto blocks = sink.Blocks();
  // kSize / kMaxBlock is 160, so at least 160 writes are required. That is exactly the count when
  // every block is a full 32768 bytes.
  EXPECT_GT(blocks.size(), kSize / kMaxBlock - 1);
  EXPECT_LE(*std::max_element(blocks.begin(), blocks.end()), kMaxBlock);
  EXPECT_TRUE(SameBytes(sink.Data(), PatternBytes(kSize)));
}

// ---------------------------------------------------------------------------
// Disconnect

enum class Phase { Connecting, AwaitingAnswer, BodyStalled, BodyTrickling };

// Also gives the parameterised test names, so each label must stay a valid gtest name.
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

// Each phase is reached while BackgroundGet runs. Disconnect, called from the test thread, must
// then end the Get within 2 s with HttpError, although both time-outs are 30 s. Afterwards the
// same client must still work.
TEST_P(HttpClientDisconnectTest, EndsTheRunningGetAtOnce) {
  constexpr std::uint64_t kSentBeforeStall = 256 * 1024;
  UnansweredListener unanswered;
  LoopbackServer server([](const ReceivedRequest& request) {
    const std::string target = request.Target();
    if (target == "/stall") return Reply().Stall();
    if (target == "/stalled-body") {
      // 256 KiB of a 10 MiB body, then a stall, so the sink stops at exactly kSentBeforeStall
      // bytes.
      return Reply().Send(ContentLengthHead(10ull << 20)).SendPattern(kSentBeforeStall).Stall();
    }
    if (target == "/trickle") {
      // 1000 pieces of 1000 bytes sent 20 ms apart, about 20 s in all, so the Get is still
      // mid-body when Disconnect comes.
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
  // Each predicate captures by reference and is polled from the test thread while the Get runs.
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
    // Scoped, so its destructor joins the thread before the second Disconnect and Fetch below.
    // Those run with no Get in progress.
    BackgroundGet get(client, url, sink);
    ASSERT_TRUE(WaitFor(reached, 10s));
    // The client counts as connected while a Get is under way in each phase, even the connect that
    // is never answered.
    EXPECT_TRUE(client.Connected());

    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    ASSERT_TRUE(WaitFor([&] { return get.Done(); }, 2s));
    ASSERT_TRUE(get.Error());
    EXPECT_THROW(std::rethrow_exception(get.Error()), HttpError);
  }
  // A second Disconnect with nothing running must change nothing.
  client.Disconnect();
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(Fetch(client, server.Url("/after")), "fine");
}

INSTANTIATE_TEST_SUITE_P(Phases, HttpClientDisconnectTest,
                         testing::Values(Phase::Connecting, Phase::AwaitingAnswer,
                                         Phase::BodyStalled, Phase::BodyTrickling),
                         [](const auto& info) { return std::string(PhaseName(info.param)); });

// Two Disconnects on an idle client must neither throw nor stop a later Get.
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

// With stop already true, Get throws before dialling, and zero connections shows it never reached
// the server.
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
  // The same client and sink as the first Get. Stop is lowered first, so this Get reaches the
  // server.
  BackgroundGet get(client, server.Url("/"), sink);
  ASSERT_TRUE(WaitFor([&] { return !server.Requests().empty(); }, 10s));
  stop = true;
  // Without a Disconnect to wake it, the Get still notices within its
  // longest sleep, far inside the read time-out.
  ASSERT_TRUE(WaitFor([&] { return get.Done(); }, 10s));
  // The 30 s read limit cannot be what ended it within 10 s.
  EXPECT_NE(get.Error(), nullptr);
}

// ---------------------------------------------------------------------------
// A failing sink

class SinkFailure : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws on its first write and counts calls, so the test can tell whether the client wrote again
// after the throw.
class ThrowingSink : public ByteSink {
public:
  void Write(const char*, std::size_t) override {
    ++writes;
    throw SinkFailure("disk full");
  }
  int writes = 0;
};

// The server sends 1 MiB of a 10 MiB body, then stalls, and the read limit is 30 s, so only the
// sink's exception can end the Get within 10 s. It must reach the caller as SinkFailure, not
// turned into HttpError, and leave the client disconnected.
TEST(HttpClientSinkTest, SinkFailureStopsTheGet) {
  LoopbackServer server([](const ReceivedRequest&) {
    return Reply().Send(ContentLengthHead(10ull << 20)).SendPattern(1ull << 20).Stall();
  });
  HttpClient client;
  UseTestSettings(client);
  client.ReadTimeout = 30s;
  ThrowingSink sink;
  const auto start = std::chrono::steady_clock::now();

  EXPECT_THROW(client.Get(server.Url("/"), sink), SinkFailure);

  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Exactly one write: once the sink throws, the client calls it no more.
  EXPECT_EQ(sink.writes, 1);
  EXPECT_FALSE(client.Connected());
}

}  // namespace
