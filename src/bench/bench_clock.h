// The benchmark's clock: the monotonic system clock read in nanoseconds, and its
// rate in ticks per second.
#pragma once

#include <cstdint>

uint64_t ReadTimer();
uint64_t TimerFrequency();
