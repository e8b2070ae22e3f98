#include "bench/bench_ratings.h"

#include <gtest/gtest.h>

#include "bench/bench_clock.h"

namespace {

TEST(FractionalLog2Test, StepsOf1Over256RoundedUp) {
  struct Case {
    uint64_t size;
    uint32_t log;
  };
  const Case cases[] = {{0, 2048},          {1, 2048},          {256, 2048},         {257, 2049},
                        {32768, 3840},      {524288, 4864},     {1000000, 5097},     {1048576, 5120},
                        {2097152, 5376},    {8388608, 5888},    {33554432, 6400},    {4286578688u, 8191},
                        {4286578689u, 8192}, {uint64_t{1} << 40, 8192}};
  for (const Case& c : cases) {
    EXPECT_EQ(FractionalLog2(c.size), c.log) << c.size;
  }
}

TEST(CompressInstructionsPerByteTest, GrowsWithTheDictionary) {
  struct Case {
    uint32_t dictionarySize;
    uint64_t bt4;  // 0: below the benchmark's BT4 limit
    uint64_t bt2;
  };
  const Case cases[] = {{32768, 0, 1500},       {524288, 2000, 2156},   {1000000, 2056, 2488},
                        {1048576, 2068, 2525},  {2097152, 2272, 2976},  {8388608, 3088, 4124},
                        {33554432, 4448, 5600}};
  for (const Case& c : cases) {
    if (c.bt4 != 0) {
      EXPECT_EQ(CompressInstructionsPerByte(c.dictionarySize, true), c.bt4) << c.dictionarySize;
    }
    EXPECT_EQ(CompressInstructionsPerByte(c.dictionarySize, false), c.bt2) << c.dictionarySize;
  }
}

TEST(RatePerSecondTest, ReducesTheRateAndTicksTogether) {
  struct Case {
    uint64_t value;
    uint64_t ticks;
    uint64_t frequency;
    uint64_t rate;
  };
  const Case cases[] = {
      {10, 5, 1000, 2000},                   // rate at most 1000000: used as it is
      {7, 0, 1000, 7000},                    // 0 ticks count as 1
      {1000, 4003, 3579545, 894886},         // halved twice: 894886 per second, ticks >> 2 = 1000
      {5, 3, 3579545, 5 * 894886},           // ticks reduced to 0 count as 1
      {uint64_t{1} << 63, 1, 1000000, 0},    // the product wraps modulo 2^64
      {3, 1000000000, 1000000000, 3},        // one second of a nanosecond clock
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RatePerSecondAtFrequency(c.value, c.ticks, c.frequency), c.rate)
        << c.value << " " << c.ticks << " " << c.frequency;
  }
}

// Over one second of the benchmark clock a rating is its instruction count.
TEST(RatingsTest, OneSecondGivesTheInstructionCount) {
  const uint64_t second = TimerFrequency();
  EXPECT_EQ(RatePerSecond(123456, second), 123456u);
  EXPECT_EQ(CompressRating(2097152, true, second, 1000), 1000u * 2272);
  EXPECT_EQ(CompressRating(2097152, false, second, 1000), 1000u * 2976);
  EXPECT_EQ(DecompressRating(second, 1000, 300), 300u * 250 + 1000u * 21);
}

}  // namespace
