#include "bench/bench_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bench/bench_clock.h"

namespace {

TEST(BenchProgressTest, ClockStartsOnceAtTheFirstReportReachingTheThreshold) {
  CRefPtr<CBenchProgress> progress = new CBenchProgress(4096);
  const uint64_t below = 4095;
  const uint64_t at = 4096;
  const uint64_t later = 9000;
  const uint64_t written = 17;

  EXPECT_EQ(progress->ReportProgress(&below, &written), S_OK);
  EXPECT_EQ(progress->StartSize(), 0u);
  EXPECT_EQ(progress->StartTime(), 0u);

  const uint64_t before = ReadTimer();
  EXPECT_EQ(progress->ReportProgress(&at, nullptr), S_OK);
  const uint64_t after = ReadTimer();
  EXPECT_EQ(progress->StartSize(), 4096u);
  EXPECT_GE(progress->StartTime(), before);
  EXPECT_LE(progress->StartTime(), after);

  const uint64_t started = progress->StartTime();
  EXPECT_EQ(progress->ReportProgress(&later, &written), S_OK);
  EXPECT_EQ(progress->StartSize(), 4096u);
  EXPECT_EQ(progress->StartTime(), started);

  progress->Reset();
  EXPECT_EQ(progress->StartSize(), 0u);
  EXPECT_EQ(progress->StartTime(), 0u);
  EXPECT_EQ(progress->ReportProgress(&later, &written), S_OK);
  EXPECT_EQ(progress->StartSize(), 9000u);
}

TEST(BenchClockTest, AdvancesAtItsStatedRate) {
  const uint64_t start = ReadTimer();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double seconds = static_cast<double>(ReadTimer() - start) / static_cast<double>(TimerFrequency());
  EXPECT_GE(seconds, 0.05);
  EXPECT_LT(seconds, 5.0);
}

}  // namespace
