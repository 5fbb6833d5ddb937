#pragma once

#include <atomic>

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
  virtual void EndNotice(int message) = 0;       // WM_DOWNLOAD_OK or WM_DOWNLOAD_FAIL
};
