// The mirrored ring: a position's byte and its neighbours up to the ring's
// size on either side are one contiguous range, across the wrap too.
#include "base/mirrored_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(MirroredRing, AWriteIsSeenOneRingLaterAndEarlier) {
  CMirroredRing ring;
  ASSERT_TRUE(ring.Allocate(10000));
  const size_t size = ring.Size();
  ASSERT_GE(size, 10000u);
  EXPECT_EQ(size, CMirroredRing::RoundedSize(10000));
  for (uint64_t p : {uint64_t{0}, uint64_t{1}, uint64_t{size - 1}, uint64_t{5 * size + 17}}) {
    *ring.At(p) = static_cast<uint8_t>(p * 7 + 1);
    EXPECT_EQ(*ring.At(p + size), static_cast<uint8_t>(p * 7 + 1));
    EXPECT_EQ(ring.At(p)[static_cast<ptrdiff_t>(size)], static_cast<uint8_t>(p * 7 + 1));
    EXPECT_EQ(ring.At(p + size)[-static_cast<ptrdiff_t>(size)], static_cast<uint8_t>(p * 7 + 1));
  }
}

TEST(MirroredRing, ARangeAcrossTheWrapIsContiguous) {
  CMirroredRing ring;
  ASSERT_TRUE(ring.Allocate(4096));
  const size_t size = ring.Size();
  // Positions written one by one from just before the wrap to a whole ring past it.
  const uint64_t first = 3 * size - 100;
  for (uint64_t p = first; p < first + size; ++p) *ring.At(p) = static_cast<uint8_t>(p % 251);
  std::vector<uint8_t> expected(size);
  for (size_t i = 0; i < size; ++i) expected[i] = static_cast<uint8_t>((first + i) % 251);
  // Read forwards from the first position and backwards from the last.
  EXPECT_EQ(std::memcmp(ring.At(first), expected.data(), size), 0);
  const uint8_t* last = ring.At(first + size - 1);
  EXPECT_EQ(std::memcmp(last - (size - 1), expected.data(), size), 0);
}

TEST(MirroredRing, ReleaseLeavesNothingHeld) {
  CMirroredRing ring;
  EXPECT_FALSE(ring.Allocated());
  ASSERT_TRUE(ring.Allocate(1));
  EXPECT_TRUE(ring.Allocated());
  EXPECT_GE(ring.Size(), 1u);
  ring.Release();
  EXPECT_FALSE(ring.Allocated());
  EXPECT_EQ(ring.Size(), 0u);
}

}  // namespace
