/*
 * Checks the scripted test server and its raw client helpers: a script's bytes arrive exactly, the
 * request is recorded and parsed, the reply helpers frame status, length and close headers, a
 * client leaving early or the server's destruction ends only the affected connection, and a
 * full-backlog listener keeps a connect pending. Each test gives a LoopbackServer a handler lambda
 * that returns a Reply, talks to it through RawExchange or a bare socket, then inspects Requests,
 * Connections and OpenConnections, polling with WaitFor where the server's threads finish on their
 * own.
 */
#include "support/LoopbackServer.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "support/SameBytes.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

TEST(LoopbackServerTest, RecordsTheRequestAndSendsTheScriptExactly) {
  LoopbackServer server([](const ReceivedRequest&) {
    // The expected answer spans the 10 ms pause, so RawExchange has to keep reading past a gap in
    // the data.
    return Reply().Send("head|").SendPattern(200000).Pause(10ms).Send("|tail");
  });
  const std::string answer =
      RawExchange(server.Port(), "GET /x?y HTTP/1.1\r\nHost: h\r\nX-Some:  v w \t\r\n\r\n");

  EXPECT_TRUE(SameBytes(answer, "head|" + PatternBytes(200000) + "|tail"));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].RequestLine(), "GET /x?y HTTP/1.1");
  EXPECT_EQ(requests[0].Target(), "/x?y");
  // HeaderLines keeps each line raw, with the doubled space and trailing tab, while Header matches
  // "x-some" to "X-Some" regardless of case and trims the value to "v w".
  EXPECT_EQ(requests[0].HeaderLines(), (std::vector<std::string>{"Host: h", "X-Some:  v w \t"}));
  EXPECT_EQ(requests[0].Header("x-some"), "v w");
  EXPECT_EQ(requests[0].Header("Missing"), std::nullopt);
  EXPECT_EQ(server.Connections(), 1);
  // Polled, since the serving thread may still be finishing after the client has its whole answer.
  EXPECT_TRUE(WaitFor([&] { return server.OpenConnections() == 0; }, 5s));
}

TEST(LoopbackServerTest, PatternBytesVary) {
  const std::string bytes = PatternBytes(1000);
  // Any index past zero shows at least two distinct byte values among the first thousand.
  EXPECT_NE(bytes.find_first_not_of(bytes[0]), std::string::npos);
  // PatternBytes indexes from zero, as PatternByte does.
  EXPECT_EQ(bytes[999], PatternByte(999));
}

// Status(204) drops its body and Content-Length, and Redirect sends its own 14-byte body "redirect
// body\n".
TEST(LoopbackServerTest, HelpersFrameTheirAnswers) {
  const struct {
    Reply reply;
    std::string expected;
  } cases[] = {
      {.reply = Reply::Ok("hi", "X-A: 1\r\n"),
       .expected = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-A: 1\r\nConnection: close\r\n\r\nhi"},
      {.reply = Reply::Status(404, "gone"),
       .expected = "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\ngone"},
      {.reply = Reply::Status(204, "dropped"),
       .expected = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"},
      {.reply = Reply::Redirect("/next", 301),
       .expected = "HTTP/1.1 301 Moved Permanently\r\nContent-Length: 14\r\nLocation: /next\r\n"
                   "Connection: close\r\n\r\nredirect body\n"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.expected);
    // The handler captures testCase by reference, which holds because the server is destroyed at
    // the end of each iteration.
    LoopbackServer server([&](const ReceivedRequest&) { return testCase.reply; });
    EXPECT_EQ(RawExchange(server.Port(), "GET / HTTP/1.1\r\n\r\n"), testCase.expected);
  }
}

TEST(LoopbackServerTest, PeerLeavingMidBodyEndsOnlyThatConnection) {
  // 64ull << 20 is 67108864 bytes, far more than the client reads, so the server is still sending
  // when the client closes.
  LoopbackServer server([](const ReceivedRequest&) { return Reply().SendPattern(64ull << 20); });
  {
    SocketHandle client = ConnectLoopback(server.Port());
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(client.Fd(), request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));
    char some[1024];
    // At least one byte arrived, so the script had started before the client socket closes at the
    // end of this block.
    ASSERT_GT(::recv(client.Fd(), some, sizeof some, 0), 0);
  }
  // The server must notice the broken send and release that connection.
  EXPECT_TRUE(WaitFor([&] { return server.OpenConnections() == 0; }, 10s));
  // A later connection still gets the whole 64 MiB.
  EXPECT_EQ(RawExchange(server.Port(), "GET / HTTP/1.1\r\n\r\n").size(), 64ull << 20);
}

TEST(LoopbackServerTest, DestructionEndsAStallingConnection) {
  auto server = std::make_unique<LoopbackServer>(
      [](const ReceivedRequest&) { return Reply().Send("partial").Stall(); });
  std::string answer;
  // On its own thread, because RawExchange blocks until the stalled connection ends.
  std::thread client([&, port = server->Port()] { answer = RawExchange(port, "GET / HTTP/1.1\r\n\r\n"); });
  // Once the request is recorded the connection is being served, so destruction starts during the
  // stall.
  ASSERT_TRUE(WaitFor([&] { return server->Requests().size() == 1; }, 5s));
  const auto start = std::chrono::steady_clock::now();
  server.reset();
  client.join();
  // Destruction cuts the endless stall within 2 s, and the client keeps what was sent before it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(answer, "partial");
}

TEST(UnansweredListenerTest, FurtherConnectStaysPendingAndIsSeen) {
  UnansweredListener listener;
  LoopbackServer answering([](const ReceivedRequest&) { return Reply(); });
  // A listening server completes the connect, so the later false result comes from the full queue
  // and not from the helpers.
  EXPECT_TRUE(ConnectCompletesWithin(StartConnect(answering.Port()), 2s));

  EXPECT_EQ(listener.PendingConnects(), 0);
  auto pending = std::make_optional(StartConnect(listener.Port()));
  EXPECT_FALSE(ConnectCompletesWithin(*pending, 500ms));
  EXPECT_EQ(listener.PendingConnects(), 1);
  // Closing the pending client socket takes it off the count at once.
  pending.reset();
  EXPECT_EQ(listener.PendingConnects(), 0);
}

}  // namespace
