#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "job/Notices.h"

// Stands in for the window when only the job's end matters: it waits for the
// end notice and ignores the progress.
class EndWaiter : public TJobObserver {
public:
  void ProgressReport(int) override {}
  void TransferReport(std::int64_t, std::int64_t, std::chrono::milliseconds) override {}
  void EndNotice(int message) override {
    std::lock_guard lock(mutex_);
    notice_ = message;
    ended_.notify_all();
  }

  // The notice, or nothing when none came within the limit.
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
