/*
 * Averages download speed over a sliding span of samples and formats the size, speed and remaining
 * time for the gauge's tooltip.
 */
#include "window/TransferText.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Decimal units, as file managers show sizes.
std::string Size(double bytes) {
  if (bytes < 1000) {
    return Format("%.0f B", bytes);
  }
  if (bytes < 1000e3) {
    return Format("%.1f KB", bytes / 1e3);
  }
  // For example, 45,600,000 bytes is under 1000e6 and prints as "45.6 MB".
  if (bytes < 1000e6) {
    return Format("%.1f MB", bytes / 1e6);
  }
  return Format("%.1f GB", bytes / 1e9);
}

std::string TimeLeft(double seconds) {
  // Under 100 seconds the time is rounded up, so 15.2 s shows as "about 16 s left"; 150 s rounds
  // to 3 min, and 7200 s gives 2 h.
  if (seconds < 100) {
    return Format("about %.0f s left", std::ceil(seconds));
  }
  if (seconds < 100 * 60) {
    return Format("about %.0f min left", std::round(seconds / 60));
  }
  return Format("about %.0f h left", std::round(seconds / 3600));
}

}  // namespace

void TransferMeter::Add(std::chrono::milliseconds elapsed, std::int64_t received) {
  samples_.push_back({elapsed, received});
  // Keep one sample at or before the start of the span, to measure from.
  while (samples_.size() > 2 && samples_[1].elapsed <= elapsed - Span) {
    samples_.pop_front();
  }
}

double TransferMeter::BytesPerSecond() const {
  // The deque is never emptied, so front and back always exist.
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  const auto time = last.elapsed - first.elapsed;
  if (time <= std::chrono::milliseconds(0)) {
    return 0;
  }
  return static_cast<double>(last.received - first.received) * 1000.0 / static_cast<double>(time.count());
}

std::string TransferText(std::int64_t received, std::int64_t total, double bytesPerSecond) {
  const std::string speed = Size(bytesPerSecond) + "/s";
  if (total < 0) {
    return Size(static_cast<double>(received)) + ", " + speed;
  }
  std::string text = Size(static_cast<double>(received)) + " of " + Size(static_cast<double>(total)) + ", " + speed;
  if (bytesPerSecond > 0 && total >= received) {
    text += ", " + TimeLeft(static_cast<double>(total - received) / bytesPerSecond);
  }
  return text;
}
