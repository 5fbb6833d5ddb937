#include "job/TGetPage.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Stands in for the window: records what the job reports, in order, and what
// the disk held when the end notice came.
class Recorder : public TJobObserver {
public:
  explicit Recorder(std::string target) : target_(std::move(target)) {}

  void ProgressReport(int percent) override {
    std::lock_guard lock(mutex_);
    if (!notices_.empty()) {
      progressAfterNotice_ = true;
    }
    progress_.push_back(percent);
    if (onProgress) {
      onProgress(percent);
    }
  }

  void TransferReport(std::int64_t received, std::int64_t total,
                      std::chrono::milliseconds elapsed) override {
    std::lock_guard lock(mutex_);
    transfers_.push_back({received, total, elapsed});
  }

  void EndNotice(int message) override {
    std::lock_guard lock(mutex_);
    notices_.push_back(message);
    partialAtNotice_ = Exists(target_ + ".down");
    changed_.notify_all();
  }

  // The first end notice, or nothing when none came in time.
  std::optional<int> WaitForNotice(std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return !notices_.empty(); })) {
      return std::nullopt;
    }
    return notices_.front();
  }

  std::vector<int> Notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  std::vector<int> Progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  // The percentage reported last; -1 before the first report.
  int LastProgress() const {
    std::lock_guard lock(mutex_);
    return progress_.empty() ? -1 : progress_.back();
  }
  bool PartialAtNotice() const {
    std::lock_guard lock(mutex_);
    return partialAtNotice_;
  }
  bool ProgressAfterNotice() const {
    std::lock_guard lock(mutex_);
    return progressAfterNotice_;
  }

  struct Transfer {
    std::int64_t received;
    std::int64_t total;
    std::chrono::milliseconds elapsed;
  };
  std::vector<Transfer> Transfers() const {
    std::lock_guard lock(mutex_);
    return transfers_;
  }

  // Runs on the job's thread inside the transfer; set before the job starts.
  std::function<void(int)> onProgress;

private:
  std::string target_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> notices_;
  std::vector<int> progress_;
  std::vector<Transfer> transfers_;
  bool partialAtNotice_ = false;
  bool progressAfterNotice_ = false;
};

class GetPageTest : public ::testing::Test {
protected:
  void SetUp() override {
    StopRequested = false;
    environment.UnsetProxies();
  }
  void TearDown() override { StopRequested = false; }

  // The launch sequence of the window: created suspended, inputs set, resumed.
  // Only a weak reference is kept, as the window keeps one.
  std::weak_ptr<TGetPage> Start(const std::string& url) {
    std::shared_ptr<TGetPage> job = TGetPage::Create(recorder);
    job->Url = url;
    job->FileName = target;
    job->Resume();
    return job;
  }

  // Waits for the one end notice and for the job to free itself.
  int Finish(const std::weak_ptr<TGetPage>& job) {
    const std::optional<int> notice = recorder->WaitForNotice();
    EXPECT_TRUE(notice.has_value()) << "no end notice";
    EXPECT_TRUE(WaitFor([&] { return job.expired(); }, 10s)) << "the job was not freed";
    EXPECT_EQ(recorder->Notices().size(), 1u);
    EXPECT_FALSE(recorder->PartialAtNotice()) << "end notice before the partial file was removed";
    EXPECT_FALSE(recorder->ProgressAfterNotice());
    EXPECT_FALSE(Exists(partial)) << "partial file left behind";
    return notice.value_or(0);
  }

  ScopedEnvironment environment;
  TempDir folder;
  std::string target = folder.Path() + "/video.flv";
  std::string partial = target + ".down";
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>(target);
};

TEST_F(GetPageTest, SavesTheBodyOverAnExistingTargetWithProgressInOrder) {
  const std::string body = PatternBytes(300000);
  LoopbackServer server([&](const ReceivedRequest&) { return Reply::Ok(body); });
  WriteFile(target, "an older video");

  const int notice = Finish(Start(server.Url("/get_video?video_id=abc")));

  EXPECT_EQ(notice, WM_DOWNLOAD_OK);
  EXPECT_EQ(ReadFile(target), body);
  const std::vector<int> progress = recorder->Progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GE(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)");
}

TEST_F(GetPageTest, BodiesWithoutAnnouncedLengthAreSavedWithoutPercentages) {
  const std::string body = PatternBytes(70000);
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "8000\r\n" + body.substr(0, 0x8000) + "\r\n" +
                              "9170\r\n" + body.substr(0x8000) + "\r\n0\r\n\r\n";
  const std::string untilClose = "HTTP/1.1 200 OK\r\n\r\n" + body;
  for (const std::string& answer : {chunked, untilClose}) {
    SCOPED_TRACE(answer.substr(0, 40));
    recorder = std::make_shared<Recorder>(target);
    LoopbackServer server([&](const ReceivedRequest&) { return Reply().Send(answer); });

    EXPECT_EQ(Finish(Start(server.Url("/v"))), WM_DOWNLOAD_OK);
    EXPECT_EQ(ReadFile(target), body);
    EXPECT_TRUE(recorder->Progress().empty());
  }
}

// A body in 20 pieces over two seconds, with and without a known length.
TEST_F(GetPageTest, TransferFiguresComeAtMostFourASecond) {
  constexpr std::int64_t kPiece = 10000;
  const struct {
    const char* name;
    std::string head;
    std::int64_t total;
  } answers[] = {
      {.name = "with a length",
       .head = "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\nConnection: close\r\n\r\n",
       .total = 200000},
      {.name = "until close", .head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", .total = -1},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.name);
    recorder = std::make_shared<Recorder>(target);
    LoopbackServer server([&](const ReceivedRequest&) {
      Reply reply = Reply().Send(answer.head);
      for (int i = 0; i < 20; ++i) {
        reply.Pause(100ms).SendPattern(kPiece);
      }
      return reply;
    });

    EXPECT_EQ(Finish(Start(server.Url("/v"))), WM_DOWNLOAD_OK);

    const std::vector<Recorder::Transfer> transfers = recorder->Transfers();
    ASSERT_GE(transfers.size(), 2u);
    for (std::size_t i = 0; i < transfers.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(transfers[i].total, answer.total);
      EXPECT_GT(transfers[i].received, 0);
      EXPECT_LE(transfers[i].received, 20 * kPiece);
      if (i > 0) {
        EXPECT_GE(transfers[i].elapsed - transfers[i - 1].elapsed, 250ms);
        EXPECT_GE(transfers[i].received, transfers[i - 1].received);
      }
    }
  }
}

TEST_F(GetPageTest, PercentagesAreExactBeyondThirtyTwoBitProducts) {
  // 50000000 bytes of 100000000: 50 %, a product that overflows 32 bits.
  LoopbackServer server([](const ReceivedRequest&) {
    return Reply()
        .Send("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n")
        .SendPattern(50000000)
        .Stall();
  });
  recorder->onProgress = [](int percent) {
    if (percent >= 50) {
      StopRequested = true;
    }
  };
  const std::weak_ptr<TGetPage> job = Start(server.Url("/v"));
  ASSERT_TRUE(WaitFor([&] { return StopRequested.load(); }, 20s));
  if (const auto running = job.lock()) {
    running->BreakConnection();
  }

  EXPECT_EQ(Finish(job), WM_DOWNLOAD_FAIL);
  const std::vector<int> progress = recorder->Progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 50);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(GetPageTest, ProgressReachesTheWindowOnlyWhenThePercentageChanges) {
  // 8 MiB arrive in pieces of at most 16 KiB, over 500 of them; each whole
  // percentage is 83886 bytes, so every one of them is reached.
  constexpr std::uint64_t kSize = 8ull << 20;
  LoopbackServer server([](const ReceivedRequest&) {
    return Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) + "\r\n\r\n")
        .SendPattern(kSize);
  });

  EXPECT_EQ(Finish(Start(server.Url("/v"))), WM_DOWNLOAD_OK);

  std::vector<int> everyPercentage(101);
  std::iota(everyPercentage.begin(), everyPercentage.end(), 0);
  EXPECT_EQ(recorder->Progress(), everyPercentage);
  EXPECT_EQ(ReadFile(target), PatternBytes(kSize));
}

TEST_F(GetPageTest, PartialFileGrowsInWholeBlocksOfOneMebibyte) {
  constexpr std::uint64_t kMebibyte = 1 << 20;
  LoopbackServer server([](const ReceivedRequest&) {
    return Reply()
        .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(4 * kMebibyte) + "\r\n\r\n")
        .SendPattern(5 * kMebibyte / 2)
        .Stall();
  });
  const std::weak_ptr<TGetPage> job = Start(server.Url("/v"));
  // 2.5 of 4 MiB: 62 %.
  ASSERT_TRUE(WaitFor([&] { return recorder->LastProgress() == 62; }, 10s));

  EXPECT_EQ(std::filesystem::file_size(partial), 2 * kMebibyte);

  StopRequested = true;
  if (const auto running = job.lock()) {
    running->BreakConnection();
  }
  EXPECT_EQ(Finish(job), WM_DOWNLOAD_FAIL);
}

struct FailureCase {
  const char* name;
  std::function<Reply(const ReceivedRequest&)> answer;
};

void PrintTo(const FailureCase& testCase, std::ostream* out) { *out << testCase.name; }

class GetPageFailureTest : public GetPageTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GetPageFailureTest, FailsAndLeavesTheTargetAsItWas) {
  LoopbackServer server([](const ReceivedRequest& request) { return GetParam().answer(request); });
  WriteFile(target, "an older video");

  EXPECT_EQ(Finish(Start(server.Url("/start"))), WM_DOWNLOAD_FAIL);
  EXPECT_EQ(ReadFile(target), "an older video");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, GetPageFailureTest,
    ::testing::Values(
        FailureCase{.name = "NotFound",
                    .answer = [](const ReceivedRequest&) {
                      return Reply::Status(404, "<html>no such video</html>");
                    }},
        FailureCase{.name = "ServerError",
                    .answer = [](const ReceivedRequest&) { return Reply::Status(500, "oops"); }},
        FailureCase{.name = "BodyCutShort",
                    .answer = [](const ReceivedRequest&) {
                      return Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly this");
                    }},
        FailureCase{.name = "GarbageStatusLine",
                    .answer = [](const ReceivedRequest&) { return Reply().Send("garbage\r\n\r\nbody"); }},
        FailureCase{.name = "EarlyHintsFirst",
                    .answer = [](const ReceivedRequest&) {
                      return Reply().Send("HTTP/1.1 103 Early Hints\r\n\r\n"
                                          "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nvideo");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GetPageTest, FailsWithoutConnectingOnAddressesThatCannotBeFetched) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply::Ok("video"); });
  const std::string port = std::to_string(server.Port());
  WriteFile(target, "an older video");
  for (const std::string& url : {"https://127.0.0.1:" + port + "/v",
                                 "http://127.0.0.1:" + port + "/a\r\nX-Injected: 1"}) {
    SCOPED_TRACE(url);
    recorder = std::make_shared<Recorder>(target);
    EXPECT_EQ(Finish(Start(url)), WM_DOWNLOAD_FAIL);
    EXPECT_EQ(ReadFile(target), "an older video");
  }
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(GetPageTest, FailsOnARefusedConnection) {
  EXPECT_EQ(Finish(Start("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/v")), WM_DOWNLOAD_FAIL);
  EXPECT_FALSE(Exists(target));
}

TEST_F(GetPageTest, FollowsNoRedirectToHttps) {
  LoopbackServer secure([](const ReceivedRequest&) { return Reply::Ok("video"); });
  LoopbackServer server([&](const ReceivedRequest&) {
    return Reply::Redirect("https://127.0.0.1:" + std::to_string(secure.Port()) + "/v");
  });

  EXPECT_EQ(Finish(Start(server.Url("/v"))), WM_DOWNLOAD_FAIL);
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(secure.Connections(), 0);
  EXPECT_FALSE(Exists(target));
}

TEST_F(GetPageTest, FifteenthRedirectInARowFails) {
  LoopbackServer* self = nullptr;
  LoopbackServer server([&](const ReceivedRequest& request) {
    return Reply::Redirect(self->Url(request.Target() + "x"));
  });
  self = &server;

  EXPECT_EQ(Finish(Start(server.Url("/r"))), WM_DOWNLOAD_FAIL);
  EXPECT_EQ(server.Requests().size(), 15u);
  EXPECT_FALSE(Exists(target));
}

TEST_F(GetPageTest, FourteenRedirectsThenTheVideoIsSaved) {
  LoopbackServer server([](const ReceivedRequest& request) {
    const std::string path = request.Target();
    if (path.size() < std::string("/r").size() + 14) {
      return Reply::Redirect(path + "x");
    }
    return Reply::Ok("the video");
  });

  EXPECT_EQ(Finish(Start(server.Url("/r"))), WM_DOWNLOAD_OK);
  EXPECT_EQ(ReadFile(target), "the video");
  EXPECT_EQ(server.Requests().size(), 15u);
}

TEST_F(GetPageTest, MissingVideoFolderFailsWithoutNetworkTraffic) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply::Ok("video"); });
  target = folder.Path() + "/My Videos/video.flv";
  partial = target + ".down";
  recorder = std::make_shared<Recorder>(target);

  EXPECT_EQ(Finish(Start(server.Url("/v"))), WM_DOWNLOAD_FAIL);
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_FALSE(Exists(target));
}

TEST_F(GetPageTest, PartialFileHeldByAnotherOpenerFailsWithoutTouchingIt) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply::Ok("video"); });
  {
    std::unique_ptr<ExclusiveFile> holder = ExclusiveFile::Create(partial);
    holder->Write("held", 4);

    const std::weak_ptr<TGetPage> job = Start(server.Url("/v"));
    EXPECT_EQ(recorder->WaitForNotice(), WM_DOWNLOAD_FAIL);
    EXPECT_TRUE(WaitFor([&] { return job.expired(); }, 10s));
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_FALSE(Exists(target));
  }
  EXPECT_EQ(ReadFile(partial), "held");
}

TEST_F(GetPageTest, FailedCommitRemovesThePartialFile) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply::Ok("video"); });
  // A folder cannot be replaced by a file.
  std::filesystem::create_directories(target + "/inside");

  EXPECT_EQ(Finish(Start(server.Url("/v"))), WM_DOWNLOAD_FAIL);
  EXPECT_TRUE(std::filesystem::is_directory(target + "/inside"));
}

TEST_F(GetPageTest, StopBeforeTheThreadStartsTouchesNoFileAndMakesNoConnection) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply::Ok("video"); });
  WriteFile(target, "an older video");
  WriteFile(partial, "left by an abandoned run");

  StopRequested = true;
  const std::weak_ptr<TGetPage> job = Start(server.Url("/v"));

  EXPECT_EQ(recorder->WaitForNotice(), WM_DOWNLOAD_FAIL);
  EXPECT_TRUE(WaitFor([&] { return job.expired(); }, 10s));
  EXPECT_EQ(recorder->Notices().size(), 1u);
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(ReadFile(target), "an older video");
  EXPECT_EQ(ReadFile(partial), "left by an abandoned run");
}

// A job whose Stop comes just as the transfer is about to begin.
class StoppedAtTransferStart : public TGetPage {
public:
  explicit StoppedAtTransferStart(std::weak_ptr<TJobObserver> window)
      : TGetPage(std::move(window)) {}

protected:
  void DownloadFile() override {
    StopRequested = true;
    TGetPage::DownloadFile();
  }
};

TEST_F(GetPageTest, StopWhenTheTransferBeginsTouchesNoFile) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply::Ok("video"); });
  WriteFile(partial, "left by an abandoned run");
  std::weak_ptr<TGetPage> job;
  {
    auto stopped = std::make_shared<StoppedAtTransferStart>(recorder);
    stopped->Url = server.Url("/v");
    stopped->FileName = target;
    stopped->Resume();
    job = stopped;
  }

  EXPECT_EQ(recorder->WaitForNotice(), WM_DOWNLOAD_FAIL);
  EXPECT_TRUE(WaitFor([&] { return job.expired(); }, 10s));
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(ReadFile(partial), "left by an abandoned run");
  EXPECT_FALSE(Exists(target));
}

TEST_F(GetPageTest, StopAfterACompleteTransferStillFails) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply::Ok(PatternBytes(100000)); });
  WriteFile(target, "an older video");
  // The last block has arrived; Get will return without an error.
  recorder->onProgress = [](int percent) {
    if (percent == 100) {
      StopRequested = true;
    }
  };

  EXPECT_EQ(Finish(Start(server.Url("/v"))), WM_DOWNLOAD_FAIL);
  EXPECT_EQ(ReadFile(target), "an older video");
}

struct StallCase {
  const char* name;
  Reply answer;
  int percentBeforeStall;  // -1: none is reported
};

void PrintTo(const StallCase& testCase, std::ostream* out) { *out << testCase.name; }

class GetPageStopTest : public GetPageTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(GetPageStopTest, StopEndsTheJobAtOnce) {
  LoopbackServer server([](const ReceivedRequest&) { return GetParam().answer; });
  WriteFile(target, "an older video");
  const std::weak_ptr<TGetPage> job = Start(server.Url("/v"));
  ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }, 10s));
  ASSERT_TRUE(WaitFor([&] { return recorder->LastProgress() == GetParam().percentBeforeStall; }, 10s));
  ASSERT_TRUE(Exists(partial));

  const auto stoppedAt = std::chrono::steady_clock::now();
  StopRequested = true;
  if (const auto running = job.lock()) {
    running->BreakConnection();
    running->BreakConnection();  // a second Stop finds nothing left to break
  }

  const std::optional<int> notice = recorder->WaitForNotice(10s);
  // The job's read time-out is a minute; a prompt end shows the Stop did it.
  EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 10s);
  EXPECT_EQ(notice, WM_DOWNLOAD_FAIL);
  EXPECT_EQ(Finish(job), WM_DOWNLOAD_FAIL);
  EXPECT_EQ(ReadFile(target), "an older video");
}

INSTANTIATE_TEST_SUITE_P(
    Moments, GetPageStopTest,
    ::testing::Values(StallCase{.name = "AwaitingTheAnswer", .answer = Reply().Stall(),
                                .percentBeforeStall = -1},
                      StallCase{.name = "DuringTheBody",
                                .answer = Reply()
                                              .Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")
                                              .SendPattern(200000)
                                              .Stall(),
                                .percentBeforeStall = 20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GetPageTest, PartialFileIsHeldExclusivelyDuringTheTransfer) {
  LoopbackServer server([](const ReceivedRequest&) {
    return Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome").Stall();
  });
  const std::weak_ptr<TGetPage> job = Start(server.Url("/v"));
  ASSERT_TRUE(WaitFor([&] { return recorder->LastProgress() == 4; }, 10s));

  EXPECT_THROW(ExclusiveFile::Create(partial), FileError);

  StopRequested = true;
  if (const auto running = job.lock()) {
    running->BreakConnection();
  }
  EXPECT_EQ(Finish(job), WM_DOWNLOAD_FAIL);
}

struct ProxyCase {
  const char* name;
  // Environment variables; "{proxy}" stands for the proxy server's port.
  std::vector<std::pair<const char*, std::string>> variables;
  bool throughProxy;
};

void PrintTo(const ProxyCase& testCase, std::ostream* out) { *out << testCase.name; }

class GetPageProxyTest : public GetPageTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(GetPageProxyTest, GoesThroughTheProxyThatTheSystemNames) {
  LoopbackServer origin([](const ReceivedRequest&) { return Reply::Ok("direct"); });
  LoopbackServer proxy([](const ReceivedRequest&) { return Reply::Ok("through the proxy"); });
  environment.Unset("no_proxy");
  environment.Unset("NO_PROXY");
  for (const auto& [name, value] : GetParam().variables) {
    std::string text = value;
    if (const auto at = text.find("{proxy}"); at != std::string::npos) {
      text.replace(at, 7, std::to_string(proxy.Port()));
    }
    environment.Set(name, text);
  }
  const std::string url = origin.Url("/get_video?video_id=abc");

  EXPECT_EQ(Finish(Start(url)), WM_DOWNLOAD_OK);

  if (GetParam().throughProxy) {
    EXPECT_EQ(ReadFile(target), "through the proxy");
    EXPECT_EQ(origin.Connections(), 0);
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].RequestLine(), "GET " + url + " HTTP/1.1");
  } else {
    EXPECT_EQ(ReadFile(target), "direct");
    EXPECT_EQ(proxy.Connections(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, GetPageProxyTest,
    ::testing::Values(
        ProxyCase{.name = "HttpProxy",
                  .variables = {{"http_proxy", "http://127.0.0.1:{proxy}"}},
                  .throughProxy = true},
        ProxyCase{.name = "HttpProxyWithCredentials",
                  .variables = {{"HTTP_PROXY", "http://user:secret@127.0.0.1:{proxy}/"}},
                  .throughProxy = true},
        ProxyCase{.name = "OnlyASecureProxy",
                  .variables = {{"https_proxy", "http://127.0.0.1:{proxy}"}},
                  .throughProxy = false},
        ProxyCase{.name = "NoPort", .variables = {{"http_proxy", "127.0.0.1:0"}}, .throughProxy = false},
        ProxyCase{.name = "NoHost", .variables = {{"http_proxy", ":3128"}}, .throughProxy = false},
        ProxyCase{.name = "PortNotANumber", .variables = {{"http_proxy", "127.0.0.1:notaport"}},
                  .throughProxy = false},
        ProxyCase{.name = "OriginInNoProxy",
                  .variables = {{"http_proxy", "127.0.0.1:{proxy}"}, {"no_proxy", "localhost,127.0.0.1"}},
                  .throughProxy = false},
        ProxyCase{.name = "OtherHostsInNoProxy",
                  .variables = {{"http_proxy", "127.0.0.1:{proxy}"}, {"NO_PROXY", "example.com"}},
                  .throughProxy = true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GetPageTest, ReportsNothingToAWindowThatIsGone) {
  LoopbackServer server([](const ReceivedRequest&) { return Reply::Ok("video"); });
  auto window = std::make_shared<Recorder>(target);
  std::shared_ptr<TGetPage> job = TGetPage::Create(window);
  job->Url = server.Url("/v");
  job->FileName = target;
  const std::weak_ptr<TJobObserver> watched = window;
  window.reset();
  ASSERT_TRUE(watched.expired()) << "the job keeps the window alive";
  const std::weak_ptr<TGetPage> running = job;
  job->Resume();
  job.reset();

  EXPECT_TRUE(WaitFor([&] { return running.expired(); }, 10s));
  EXPECT_EQ(ReadFile(target), "video");
  EXPECT_FALSE(Exists(partial));
}

}  // namespace
