#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// Set by Stop on the window's thread, cleared when a site handler gets busy,
// read by the running download job on its own thread.
extern std::atomic<bool> StopRequested;

// End notices of a download job, numbered from the window-message base 0x0400
// so that they keep the values the window has always used.
constexpr int WindowMessageBase = 0x0400;
constexpr int WM_DOWNLOAD_OK = WindowMessageBase + 1;    // the target file is in place
constexpr int WM_DOWNLOAD_FAIL = WindowMessageBase + 2;  // the job ended without a file

// What a download job tells the window. The window implements it by posting
// events to its own thread; both calls come from the job's thread, progress
// reports always before the one end notice.
class TJobObserver {
public:
  virtual ~TJobObserver() = default;
  virtual void ProgressReport(int percent) = 0;  // 0 to 100
  // How much of the body has arrived, of `total` bytes (negative when the
  // answer does not say), `elapsed` after its first byte was awaited; at most
  // four a second.
  virtual void TransferReport(std::int64_t received, std::int64_t total,
                              std::chrono::milliseconds elapsed) = 0;
  virtual void EndNotice(int message) = 0;  // WM_DOWNLOAD_OK or WM_DOWNLOAD_FAIL
};
