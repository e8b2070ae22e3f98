#include "base/block_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Size 0 is the in-memory mode's empty file: no block, and no failure either.
TEST(BlockBufferTest, SizeZeroLeavesNoBlockAndSucceeds) {
  CBlockBuffer buffer;
  ASSERT_TRUE(buffer.Allocate(16));
  ASSERT_NE(buffer.Data(), nullptr);
  EXPECT_TRUE(buffer.Allocate(0));
  EXPECT_EQ(buffer.Data(), nullptr);
  buffer.AllocateOrRaise(0);
  EXPECT_EQ(buffer.Data(), nullptr);
}

// Every byte of a new block is writable; the old block is freed (the sanitizer
// build reports it as a leak otherwise).
TEST(BlockBufferTest, ANewBlockReplacesTheOldOne) {
  CBlockBuffer buffer;
  buffer.AllocateOrRaise(3);
  std::memset(buffer.Data(), 0xAB, 3);
  ASSERT_TRUE(buffer.Allocate(1 << 16));
  std::memset(buffer.Data(), 0xCD, 1 << 16);
  EXPECT_EQ(buffer.Data()[(1 << 16) - 1], 0xCD);
}

}  // namespace
