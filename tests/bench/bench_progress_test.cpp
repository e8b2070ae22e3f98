#include "bench/bench_progress.h"

#include <gtest/gtest.h>

#include <chrono>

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

// The clock is the monotonic system clock in nanoseconds: a reading taken between
// two readings of std::chrono::steady_clock (the same system clock, read and scaled
// by the standard library) lies between them once scaled by the stated rate. The
// readings count from boot, so a wrong rate or unit would be far outside.
TEST(BenchClockTest, ReadsTheMonotonicClockAtItsStatedRate) {
  using Seconds = std::chrono::duration<double>;
  const double before = Seconds(std::chrono::steady_clock::now().time_since_epoch()).count();
  const uint64_t reading = ReadTimer();
  const double after = Seconds(std::chrono::steady_clock::now().time_since_epoch()).count();
  const double seconds = static_cast<double>(reading) / static_cast<double>(TimerFrequency());
  EXPECT_GE(seconds, before - 1e-6);
  EXPECT_LE(seconds, after + 1e-6);
}

}  // namespace
