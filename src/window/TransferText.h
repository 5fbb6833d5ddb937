#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

// How much of a download has arrived and how fast, for the gauge's tooltip.

// The speed of a download, averaged over its last few seconds so that the
// figure stays steady while the data comes in bursts.
class TransferMeter {
public:
  static constexpr std::chrono::milliseconds Span{5000};

  // `received` bytes had arrived `elapsed` after the transfer began; called
  // with growing times.
  void Add(std::chrono::milliseconds elapsed, std::int64_t received);
  // Bytes a second over the span up to the last report; 0 before any time
  // has passed.
  double BytesPerSecond() const;

private:
  struct Sample {
    std::chrono::milliseconds elapsed;
    std::int64_t received;
  };
  // The transfer begins with nothing at time 0.
  std::deque<Sample> samples_{Sample{std::chrono::milliseconds(0), 0}};
};

// For example "12.3 MB of 45.6 MB, 2.1 MB/s, about 16 s left"; without a
// known total (negative) "12.3 MB, 2.1 MB/s"; without speed no time left.
std::string TransferText(std::int64_t received, std::int64_t total, double bytesPerSecond);
