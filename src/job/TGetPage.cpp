#include "job/TGetPage.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Files.h"

namespace {

constexpr std::chrono::milliseconds kReadTimeout{60000};
// Transfer figures are for a person's eyes: four a second are plenty.
constexpr std::chrono::milliseconds kTransferReportInterval{250};

// Gathers the client's small pieces into writes of a whole block, so that a
// fast download costs few system calls. What is still gathered when the
// transfer fails is dropped, as the partial file is.
class BlockWriter : public ByteSink {
public:
  explicit BlockWriter(ByteSink& file) : file_(file) { block_.reserve(kBlock); }

  void Write(const char* data, std::size_t size) override {
    while (size > 0) {
      const std::size_t taken = (std::min)(size, kBlock - block_.size());
      block_.insert(block_.end(), data, data + taken);
      data += taken;
      size -= taken;
      if (block_.size() == kBlock) {
        Flush();
      }
    }
  }

  void Flush() {
    if (!block_.empty()) {
      file_.Write(block_.data(), block_.size());
      block_.clear();
    }
  }

private:
  static constexpr std::size_t kBlock = 1 << 20;  // bytes
  ByteSink& file_;
  std::vector<char> block_;
};

}  // namespace

std::shared_ptr<TGetPage> TGetPage::Create(std::weak_ptr<TJobObserver> window) {
  return std::shared_ptr<TGetPage>(new TGetPage(std::move(window)));
}

TGetPage::TGetPage(std::weak_ptr<TJobObserver> window) : Window(std::move(window)) {}

TGetPage::~TGetPage() = default;

void TGetPage::Resume() {
  if (Resumed) {
    return;
  }
  Resumed = true;
  // The thread owns the job: it ends, and frees the job, when Execute returns.
  std::thread([self = shared_from_this()] {
    try {
      self->Execute();
    } catch (...) {
      // Only the window's side can throw here, while it is told the end;
      // the job has nobody else to tell.
    }
  }).detach();
}

void TGetPage::Execute() {
  if (StopRequested) {
    Post(WM_DOWNLOAD_FAIL);
    return;
  }
  FUrl = Url;
  FFileName = FileName;
  try {
    DownloadFile();
  } catch (...) {
    // Every failure of the job ends in the failure notice below.
    Succeeded = false;
  }
  Post(Succeeded ? WM_DOWNLOAD_OK : WM_DOWNLOAD_FAIL);
  RemovedPartial.reset();
}

void TGetPage::DownloadFile() {
  Succeeded = false;
  if (StopRequested) {
    return;
  }
  Succeeded = true;

  const std::string partialName = FFileName + ".down";
  std::unique_ptr<ExclusiveFile> partial;
  try {
    partial = ExclusiveFile::Create(partialName);
  } catch (const FileError&) {
    Succeeded = false;
    return;
  }
  // From here on the partial file is removed on every path, errors included.
  // Its name goes while it is still open where the system allows that, so the
  // end notice need not wait while a large file's blocks are freed: that
  // happens when it is closed, after the notice. Where an open file cannot be
  // removed, it is closed first.
  struct RemoveAtEnd {
    std::unique_ptr<ExclusiveFile>& file;
    const std::string& path;
    std::unique_ptr<ExclusiveFile>& closeAfterNotice;
    ~RemoveAtEnd() {
      DeleteFileQuietly(path);
      std::error_code unknown;
      // The path is UTF-8 on every platform.
      if (std::filesystem::exists(std::u8string(path.begin(), path.end()), unknown)) {
        file.reset();
        DeleteFileQuietly(path);
      }
      closeAfterNotice = std::move(file);
    }
  } removeAtEnd{partial, partialName, RemovedPartial};

  try {
    {
      std::lock_guard lock(Lock);
      Http = std::make_unique<HttpClient>();
    }
    const ProxyAddress proxy = GetProxyFor("http");
    if (proxy.Port != 0) {
      Http->ProxyKind = proxy.Kind;
      Http->ProxyHost = proxy.Host;
      Http->ProxyPort = proxy.Port;
      Http->NoProxy = proxy.Bypass;
    }
    Http->ReadTimeout = kReadTimeout;
    Http->ConnectTimeout = kReadTimeout;
    Http->OnWorkBegin = [this](std::int64_t total) { HttpWorkBegin(total); };
    Http->OnWork = [this](std::int64_t count) { HttpWork(count); };
    // A Stop that comes before the transfer is under way, when there is no
    // connection yet for BreakConnection to break, still ends it at once.
    Http->ShouldStop = [] { return StopRequested.load(); };
    Http->HandleRedirects = true;
    BlockWriter blocks(*partial);
    Http->Get(FUrl, blocks);
    blocks.Flush();
  } catch (const std::exception&) {
    Succeeded = false;
  }

  {
    std::lock_guard lock(Lock);
    Http.reset();
  }

  if (StopRequested) {
    Succeeded = false;
  }
  if (Succeeded) {
    try {
      partial->Close();
      MoveFileOnto(partialName, FFileName);
    } catch (const FileError&) {
      Succeeded = false;
    }
  }
}

void TGetPage::HttpWorkBegin(std::int64_t AWorkCountMax) {
  WorkMax = AWorkCountMax;
  LastPercent = -1;
  BodyStart = std::chrono::steady_clock::now();
  LastTransferReport = BodyStart;
}

void TGetPage::HttpWork(std::int64_t AWorkCount) {
  const auto window = Window.lock();
  if (!window) {
    return;
  }
  // Only a change of the whole percentage crosses to the window's thread: at
  // most 101 reports for a body, however many pieces it comes in.
  if (WorkMax > 0) {
    const int percent = static_cast<int>(AWorkCount * 100 / WorkMax);
    if (percent != LastPercent) {
      LastPercent = percent;
      window->ProgressReport(percent);
    }
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - LastTransferReport >= kTransferReportInterval) {
    LastTransferReport = now;
    window->TransferReport(AWorkCount, WorkMax > 0 ? WorkMax : -1,
                           std::chrono::duration_cast<std::chrono::milliseconds>(now - BodyStart));
  }
}

void TGetPage::BreakConnection() {
  std::lock_guard lock(Lock);
  if (Http && Http->Connected()) {
    Http->Disconnect();
  }
}

void TGetPage::Post(int message) {
  if (const auto window = Window.lock()) {
    window->EndNotice(message);
  }
}
