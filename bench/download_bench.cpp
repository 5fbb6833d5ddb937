// Downloads one file from a loopback server four ways and prints how they
// compare: a plain socket reader (the machine's limit), a download job, the
// curl command-line tool, and the whole program through its window from Go to
// the end notice. Then measures how long a Stop takes to reach the end notice.
//
// Usage: download_bench [size in MiB, default 512] [folder, default a new
// temporary folder]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include "job/TGetPage.h"
#include "window/Dialogs.h"
#include "window/Shell.h"
#include "support/EndWaiter.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"
#include "window/Unit1.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRuns = 3;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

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

bool HasSize(const std::string& path, std::uint64_t size) {
  std::error_code error;
  return std::filesystem::file_size(path, error) == size && !error;
}

std::uint64_t SizeOf(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// The machine's limit: one GET on a plain socket, read in blocks of 1 MiB and
// written to the file as they come, with nothing else done.
bool ReadWithPlainSocket(std::uint16_t port, const std::string& target, std::uint64_t size) {
  SocketHandle socket = ConnectLoopback(port);
  const std::string request = "GET /video.flv HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (::send(socket.Fd(), request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return false;
  }
  const int file = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) {
    return false;
  }
  std::vector<char> block(1 << 20);
  std::string head;
  bool inHead = true;
  std::uint64_t written = 0;
  bool ok = true;
  while (ok && written < size) {
    const ssize_t got = ::recv(socket.Fd(), block.data(), block.size(), 0);
    if (got <= 0) {
      ok = false;
      break;
    }
    std::string_view data(block.data(), static_cast<std::size_t>(got));
    if (inHead) {
      head.append(data);
      const auto end = head.find("\r\n\r\n");
      if (end == std::string::npos) {
        continue;
      }
      inHead = false;
      data = std::string_view(head).substr(end + 4);  // body bytes that came with the head
    }
    ok = data.empty() || ::write(file, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    written += data.size();
  }
  return ::close(file) == 0 && ok;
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

// Answers the window's boxes at once; the success question ends the download.
class BenchDialogs : public Dialogs {
public:
  void Message(const QString&) override { Fail("the window showed a message"); }
  void Error(const QString&) override { Fail("the window reported an error"); }
  bool AskYesNo(const QString&, const QString&) override {
    if (OnEnd) {
      OnEnd();
    }
    return false;
  }
  std::function<void()> OnEnd;
};

class NoShell : public Shell {
public:
  void OpenAddress(const QByteArray&) override {}
  void OpenFolder(const QString&) override {}
};

// The whole program: the real window, with its video site's media address on
// the loopback server, from a click on Go to the question after the end notice.
double DownloadThroughTheWindow(TForm1& window, BenchDialogs& dialogs) {
  QEventLoop loop;
  Clock::time_point end;
  dialogs.OnEnd = [&] {
    end = Clock::now();
    loop.quit();
  };
  window.edt1->setText("http://www.funnyordie.com/videos/window");
  const auto start = Clock::now();
  QTimer::singleShot(0, &window, [&window] { window.btn1->click(); });
  loop.exec();
  return Seconds(end - start);
}

double StopMilliseconds(const std::string& folder, const Reply& answer, std::uint64_t partialSize) {
  LoopbackServer server([&answer](const ReceivedRequest&) { return answer; });
  const std::string target = folder + "/stopped.flv";
  Started started = StartJob(server.Url("/stopped.flv"), target);
  if (!WaitFor([&] { return SizeOf(target + ".down") >= partialSize; }, 60s)) {
    Fail("the transfer to be stopped never got far enough");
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
  if (std::filesystem::exists(target + ".down")) {
    Fail("the stopped job left its partial file");
  }
  return milliseconds;
}

void PrintStops(const char* what, std::vector<double> stops) {
  std::sort(stops.begin(), stops.end());
  std::printf("stop to end notice, %s: median %.1f ms, worst %.1f ms of %zu\n", what,
              stops[stops.size() / 2], stops.back(), stops.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  int qtArgc = 1;
  QApplication application(qtArgc, argv);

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
  const std::string limitTarget = folder + "/limit.flv";
  const std::string jobTarget = folder + "/job.flv";
  const std::string curlTarget = folder + "/curl.flv";
  const std::string windowTarget = folder + "/My Videos/window.flv";

  BuiltInAddresses addresses;
  addresses.FunnyorDieMedia = server.Url("");
  BenchDialogs dialogs;
  NoShell shell;
  TForm1::Settings settings;
  settings.Addresses = addresses;
  settings.ProgramFolder = folder + "/";
  TForm1 window(std::move(settings), dialogs, shell);
  window.show();

  std::printf("file: %llu MiB from a loopback server, %d runs each, best run counted\n",
              static_cast<unsigned long long>(mebibytes), kRuns);
  const long residentBefore = PeakResidentKiB();
  double limitBest = 1e300;
  double jobBest = 1e300;
  double curlBest = 1e300;
  double windowBest = 1e300;
  for (int run = 1; run <= kRuns; ++run) {
    // Each download starts with the previous one's data on disk, so none pays
    // for another's write-back.
    ::sync();
    const auto limitStart = Clock::now();
    if (!ReadWithPlainSocket(server.Port(), limitTarget, size) || !HasSize(limitTarget, size)) {
      Fail("the plain socket reader failed");
    }
    const double limitSeconds = Seconds(Clock::now() - limitStart);
    std::filesystem::remove(limitTarget);

    ::sync();
    const auto jobStart = Clock::now();
    Started started = StartJob(url, jobTarget);
    const std::optional<int> notice = started.waiter->Wait(3600s);
    const double jobSeconds = Seconds(Clock::now() - jobStart);
    WaitFor([&] { return started.job.expired(); }, 10s);
    if (notice != WM_DOWNLOAD_OK || !HasSize(jobTarget, size)) {
      Fail("the job failed");
    }
    std::filesystem::remove(jobTarget);

    ::sync();
    const auto curlStart = Clock::now();
    if (!RunCurl(url, curlTarget) || !HasSize(curlTarget, size)) {
      Fail("curl failed");
    }
    const double curlSeconds = Seconds(Clock::now() - curlStart);
    std::filesystem::remove(curlTarget);

    ::sync();
    const double windowSeconds = DownloadThroughTheWindow(window, dialogs);
    if (!HasSize(windowTarget, size)) {
      Fail("the window's download failed");
    }
    std::filesystem::remove(windowTarget);

    std::printf("run %d: limit %.3f s (%.0f MiB/s), job %.3f s (%.0f MiB/s), curl %.3f s "
                "(%.0f MiB/s), window %.3f s (%.0f MiB/s)\n",
                run, limitSeconds, mebibytes / limitSeconds, jobSeconds, mebibytes / jobSeconds,
                curlSeconds, mebibytes / curlSeconds, windowSeconds, mebibytes / windowSeconds);
    limitBest = std::min(limitBest, limitSeconds);
    jobBest = std::min(jobBest, jobSeconds);
    curlBest = std::min(curlBest, curlSeconds);
    windowBest = std::min(windowBest, windowSeconds);
  }
  const long residentPeak = PeakResidentKiB();

  std::printf("limit:  %.3f s, %.0f MiB/s (plain socket reader)\n", limitBest, mebibytes / limitBest);
  std::printf("job:    %.3f s, %.0f MiB/s\n", jobBest, mebibytes / jobBest);
  std::printf("curl:   %.3f s, %.0f MiB/s\n", curlBest, mebibytes / curlBest);
  std::printf("window: %.3f s, %.0f MiB/s (Go to end notice)\n", windowBest, mebibytes / windowBest);
  std::printf("job/limit:    %.2f (goal at least 0.80)\n", limitBest / jobBest);
  std::printf("window/limit: %.2f\n", limitBest / windowBest);
  std::printf("job/curl:     %.2f\n", curlBest / jobBest);
  std::printf("window/job:   %.2f (goal at least 0.95)\n", jobBest / windowBest);
  std::printf("peak resident memory of this process: %.1f MiB (%.1f MiB before the downloads)\n",
              residentPeak / 1024.0, residentBefore / 1024.0);

  std::vector<double> stalled;
  std::vector<double> writing;
  for (int run = 0; run < 5; ++run) {
    stalled.push_back(StopMilliseconds(
        folder,
        Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n").SendPattern(1 << 20).Stall(),
        1 << 20));
    writing.push_back(StopMilliseconds(
        folder,
        Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n").SendPattern(1ull << 30),
        64ull << 20));
  }
  PrintStops("stalled mid-body, 1 MiB partial file", stalled);
  PrintStops("writing at full rate, 64 MiB partial file", writing);
  return 0;
}
