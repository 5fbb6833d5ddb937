#pragma once

#include <QEvent>
#include <QObject>
#include <memory>
#include <mutex>

#include "job/Notices.h"

// A progress report carried to the window's thread.
class ProgressEvent : public QEvent {
public:
  static constexpr QEvent::Type EventType = static_cast<QEvent::Type>(WindowMessageBase + 3);
  explicit ProgressEvent(int percent) : QEvent(EventType), Percent(percent) {}
  const int Percent;
};

// How much of a download has arrived, carried to the window's thread.
class TransferEvent : public QEvent {
public:
  static constexpr QEvent::Type EventType = static_cast<QEvent::Type>(WindowMessageBase + 4);
  TransferEvent(std::int64_t received, std::int64_t total, std::chrono::milliseconds elapsed)
      : QEvent(EventType), Received(received), Total(total), Elapsed(elapsed) {}
  const std::int64_t Received;
  const std::int64_t Total;  // negative when not known
  const std::chrono::milliseconds Elapsed;
};

// The window's side of a download job: reports and end notices become events
// posted to the window, so they reach it on its own thread, in order. After
// Detach nothing more is posted, so a closing window hears nothing.
class JobMailbox : public TJobObserver {
public:
  explicit JobMailbox(QObject* receiver) : receiver_(receiver) {}

  void ProgressReport(int percent) override;  // job's thread
  void TransferReport(std::int64_t received, std::int64_t total,
                      std::chrono::milliseconds elapsed) override;  // job's thread
  void EndNotice(int message) override;       // job's thread
  void Detach();                              // window's thread

private:
  void Post(std::unique_ptr<QEvent> event);

  std::mutex mutex_;
  QObject* receiver_;  // guarded by mutex_; null once detached
};
