/*
 * Turns sizes and ticks into rates: the rating functions estimate an instruction count from the
 * sizes, then RatePerSecond divides it by the elapsed time at the clock's frequency.
 */
#include "bench/bench_ratings.h"

#include "bench/bench_clock.h"

uint64_t RatePerSecondAtFrequency(uint64_t value, uint64_t ticks, uint64_t frequency) {
  // Keeps value * frequency from overflowing for large values.
  while (frequency > 1000000) {
    // Halving both keeps their ratio: 1000000000 drops to 976562 after ten rounds, and ticks below
    // 1024 reach 0 by then.
    frequency >>= 1;
    ticks >>= 1;
  }
  if (ticks == 0) ticks = 1;
  return value * frequency / ticks;
}

uint64_t RatePerSecond(uint64_t value, uint64_t ticks) {
  return RatePerSecondAtFrequency(value, ticks, TimerFrequency());
}

uint32_t FractionalLog2(uint64_t size) {
  for (uint32_t i = 8; i < 32; i++) {
    for (uint32_t j = 0; j < 256; j++) {
      // Each power of two is split into 256 equal steps: size 384 is 256 + 128, so i = 8 and j =
      // 128 give 2176.
      if (size <= (uint64_t{1} << i) + (uint64_t{j} << (i - 8))) return i * 256 + j;
    }
  }
  return 8192;
}

uint64_t CompressInstructionsPerByte(uint32_t dictionarySize, bool isBt4) {
  uint32_t log = FractionalLog2(dictionarySize);
  if (isBt4) {
    // The dictionary must be at least 1 << 19, or the unsigned difference wraps. At 1 << 19 t is 0
    // and the cost 2000; at 1 << 20 t is 256 and the cost 2068.
    uint64_t t = static_cast<uint32_t>(log - 19 * 256);
    return 2000 + ((t * t * 68) >> 16);
  }
  uint64_t t = static_cast<uint32_t>(log - 15 * 256);
  return 1500 + ((t * t * 41) >> 16);
}

uint64_t CompressRating(uint32_t dictionarySize, bool isBt4, uint64_t ticks, uint64_t size) {
  return RatePerSecond(size * CompressInstructionsPerByte(dictionarySize, isBt4), ticks);
}

uint64_t DecompressRating(uint64_t ticks, uint64_t outSize, uint64_t inSize) {
  return RatePerSecond(inSize * 250 + outSize * 21, ticks);
}
