// Downloads one file from a loopback server with a download job and with the
// curl command-line tool, and prints how they compare; then measures how long
// a Stop takes to end a stalled job.
//
// Usage: download_bench [size in MiB, default 512] [folder, default a new
// temporary folder]

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "job/TGetPage.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRuns = 3;

class EndWaiter : public TJobObserver {
public:
  void ProgressReport(int) override {}
  void EndNotice(int message) override {
    std::lock_guard lock(mutex_);
    notice_ = message;
    ended_.notify_all();
  }
  std::optional<int> Wait(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, limit, [&] { return notice_.has_value(); });
    return notice_;
  }

private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<int> notice_;
};

struct Started {
  std::shared_ptr<EndWaiter> waiter = std::make_shared<EndWaiter>();
  std::weak_ptr<TGetPage> job;
};

Started StartJob(const std::string& url, const std::string& target) {
  Started started;
  std::shared_ptr<TGetPage> job = TGetPage::Create(started.waiter);
  job->Url = url;
  job->FileName = target;
  started.job = job;
  job->Resume();
  return started;
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs the curl tool without a shell; returns false when it fails.
bool RunCurl(const std::string& url, const std::string& target) {
  std::vector<std::string> words = {"curl", "--silent", "--show-error", "--fail", "--noproxy", "*",
                                    "--output", target, url};
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HasSize(const std::string& path, std::uint64_t size) {
  std::error_code error;
  return std::filesystem::file_size(path, error) == size && !error;
}

double MeasureStopMilliseconds(const std::string& folder) {
  LoopbackServer server([](const ReceivedRequest&) {
    return Reply()
        .Send("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n")
        .SendPattern(1 << 20)
        .Stall();
  });
  const std::string target = folder + "/stalled.flv";
  Started started = StartJob(server.Url("/stalled.flv"), target);
  if (!WaitFor([&] { return HasSize(target + ".down", 1 << 20); }, 30s)) {
    std::fprintf(stderr, "the stalled transfer never began\n");
    std::exit(1);
  }
  const auto stopped = Clock::now();
  StopRequested = true;
  if (const auto job = started.job.lock()) {
    job->BreakConnection();
  }
  started.waiter->Wait(60s);
  const double milliseconds = Seconds(Clock::now() - stopped) * 1000;
  WaitFor([&] { return started.job.expired(); }, 10s);
  StopRequested = false;
  return milliseconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
  std::optional<TempDir> temporary;
  std::string folder;
  if (argc > 2) {
    folder = argv[2];
  } else {
    temporary.emplace();
    folder = temporary->Path();
  }
  const std::uint64_t size = mebibytes << 20;

  LoopbackServer server([size](const ReceivedRequest&) {
    return Reply()
        .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n")
        .SendPattern(size);
  });
  const std::string url = server.Url("/video.flv");
  const std::string jobTarget = folder + "/job.flv";
  const std::string curlTarget = folder + "/curl.flv";

  std::printf("file: %llu MiB from a loopback server, %d runs each, best run counted\n",
              static_cast<unsigned long long>(mebibytes), kRuns);
  const long residentBefore = PeakResidentKiB();
  double jobBest = 1e300;
  double curlBest = 1e300;
  for (int run = 1; run <= kRuns; ++run) {
    // Each download starts with the previous one's data on disk, so neither
    // pays for the other's write-back.
    ::sync();
    const auto jobStart = Clock::now();
    Started started = StartJob(url, jobTarget);
    const std::optional<int> notice = started.waiter->Wait(3600s);
    const double jobSeconds = Seconds(Clock::now() - jobStart);
    WaitFor([&] { return started.job.expired(); }, 10s);
    if (notice != WM_DOWNLOAD_OK || !HasSize(jobTarget, size)) {
      std::fprintf(stderr, "the job failed\n");
      return 1;
    }
    std::filesystem::remove(jobTarget);

    ::sync();
    const auto curlStart = Clock::now();
    if (!RunCurl(url, curlTarget) || !HasSize(curlTarget, size)) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    const double curlSeconds = Seconds(Clock::now() - curlStart);
    std::filesystem::remove(curlTarget);

    std::printf("run %d: job %.3f s (%.0f MiB/s), curl %.3f s (%.0f MiB/s)\n", run, jobSeconds,
                mebibytes / jobSeconds, curlSeconds, mebibytes / curlSeconds);
    jobBest = std::min(jobBest, jobSeconds);
    curlBest = std::min(curlBest, curlSeconds);
  }
  const long residentPeak = PeakResidentKiB();

  std::printf("job:  %.3f s, %.0f MiB/s\n", jobBest, mebibytes / jobBest);
  std::printf("curl: %.3f s, %.0f MiB/s\n", curlBest, mebibytes / curlBest);
  std::printf("throughput ratio job/curl: %.2f (target at least 0.90)\n", curlBest / jobBest);
  std::printf("peak resident memory of this process: %.1f MiB (%.1f MiB before the downloads; "
              "target under 32 MiB)\n",
              residentPeak / 1024.0, residentBefore / 1024.0);

  std::vector<double> stops;
  for (int run = 0; run < 5; ++run) {
    stops.push_back(MeasureStopMilliseconds(folder));
  }
  std::sort(stops.begin(), stops.end());
  std::printf("stop to end notice, stalled mid-body: median %.1f ms, worst %.1f ms of %zu "
              "(target within 50 ms)\n",
              stops[stops.size() / 2], stops.back(), stops.size());
  return 0;
}
