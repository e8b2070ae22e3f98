/*
 * Folds the monotonic clock's seconds and nanoseconds into one count, so 2 s and 5 ns read as
 * 2000000005.
 */
#include "bench/bench_clock.h"

#include <ctime>

namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000;

}  // namespace

uint64_t ReadTimer() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * kNanosecondsPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t TimerFrequency() { return kNanosecondsPerSecond; }
