/*
 * Turns a job's reports and end notices into Qt events posted to the window, and a mutex keeps
 * Detach and posting from overlapping.
 */
#include "window/JobMailbox.h"

#include <QCoreApplication>

void JobMailbox::ProgressReport(int percent) { Post(std::make_unique<ProgressEvent>(percent)); }

void JobMailbox::TransferReport(std::int64_t received, std::int64_t total,
                                std::chrono::milliseconds elapsed) {
  Post(std::make_unique<TransferEvent>(received, total, elapsed));
}

// The notice number itself serves as the event type, which the window's event handler compares
// against.
void JobMailbox::EndNotice(int message) {
  Post(std::make_unique<QEvent>(static_cast<QEvent::Type>(message)));
}

void JobMailbox::Detach() {
  std::lock_guard lock(mutex_);
  receiver_ = nullptr;
}

void JobMailbox::Post(std::unique_ptr<QEvent> event) {
  std::lock_guard lock(mutex_);
  if (receiver_ != nullptr) {
    // The event queue takes the event over.
    QCoreApplication::postEvent(receiver_, event.release());
  }
}
