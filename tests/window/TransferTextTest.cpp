/*
 * Feeds timed byte counts into a TransferMeter and checks the line that TransferText builds from
 * the bytes done, the total and the meter's rate. Each case lists reports of elapsed time and
 * bytes so far, and the last report's bytes are the amount shown. The expected texts count 1000
 * bytes to a KB. They drop the total and the time left when the total is unknown, and they omit
 * the time left when nothing has moved.
 */
#include "window/TransferText.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using std::chrono::milliseconds;

struct TransferCase {
  const char* name;
  std::vector<std::pair<milliseconds, std::int64_t>> reports;  // elapsed, bytes
  std::int64_t total;  // negative: not known
  std::string text;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const TransferCase& c, std::ostream* out) { *out << c.name; }

// Six reports a second apart, ending at 12,300,000 bytes after 6 s; each step adds 2,100,000
// bytes, so the rate is 2.1 MB/s, and the 33.3 MB left takes 15.9 s, shown as about 16 s.
std::vector<std::pair<milliseconds, std::int64_t>> Steady() {
  std::vector<std::pair<milliseconds, std::int64_t>> reports;
  for (int second = 1; second <= 6; ++second) {
    reports.emplace_back(milliseconds(1000 * second), 2'100'000LL * second - 300'000);
  }
  return reports;
}

// In AnOldBurstForgottenAfterTheSpan only the 600,000 bytes added between 1 s and 7 s count,
// giving 100 KB/s; in Minutes 99.5 MB at 100 KB/s takes 995 s, shown as about 17 min.
std::vector<TransferCase> TransferCases() {
  return {
      {.name = "SteadyWithATotal", .reports = Steady(), .total = 45'600'000,
       .text = "12.3 MB of 45.6 MB, 2.1 MB/s, about 16 s left"},
      {.name = "SteadyWithoutATotal", .reports = Steady(), .total = -1, .text = "12.3 MB, 2.1 MB/s"},
      {.name = "ABurstAveragedOverTheSpan",
       .reports = {{milliseconds(1000), 5'000'000}, {milliseconds(2000), 5'000'000}, {milliseconds(3000), 5'000'000}},
       .total = 11'000'000, .text = "5.0 MB of 11.0 MB, 1.7 MB/s, about 4 s left"},
      {.name = "AnOldBurstForgottenAfterTheSpan",
       .reports = {{milliseconds(1000), 10'000'000}, {milliseconds(7000), 10'600'000}},
       .total = 20'000'000, .text = "10.6 MB of 20.0 MB, 100.0 KB/s, about 94 s left"},
      {.name = "NothingYet", .reports = {{milliseconds(0), 0}}, .total = 1'000'000,
       .text = "0 B of 1.0 MB, 0 B/s"},
      {.name = "Gigabytes", .reports = {{milliseconds(10000), 1'000'000'000}}, .total = 5'000'000'000,
       .text = "1.0 GB of 5.0 GB, 100.0 MB/s, about 40 s left"},
      {.name = "Minutes", .reports = {{milliseconds(5000), 500'000}}, .total = 100'000'000,
       .text = "500.0 KB of 100.0 MB, 100.0 KB/s, about 17 min left"},
  };
}

class TransferTextTest : public ::testing::TestWithParam<TransferCase> {};

TEST_P(TransferTextTest, SaysHowMuchHowFastAndHowLong) {
  TransferMeter meter;
  for (const auto& [elapsed, bytes] : GetParam().reports) {
    meter.Add(elapsed, bytes);
  }
  // The bytes of the last report are the amount done.
  EXPECT_EQ(TransferText(GetParam().reports.back().second, GetParam().total, meter.BytesPerSecond()),
            GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Reports, TransferTextTest, ::testing::ValuesIn(TransferCases()),
                         [](const ::testing::TestParamInfo<TransferCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
