#include "bench/bench_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec/crc32.h"

namespace {

// The bytes and CRC-32 digests below are what the generator made when these tests
// were written; the data must be the same on every run and machine, so a change
// to the generator shows here.
TEST(BenchDataMakerTest, FirstBytesAreTheRecordedBytes) {
  const std::vector<uint8_t> expected = {0xd1, 0x51, 0x1c, 0x36, 0xf8, 0xcc, 0x1c, 0x36,
                                         0xf8, 0x1c, 0x36, 0xf8, 0xcc, 0x1c, 0x36, 0xf8};
  CBenchDataMaker maker;
  maker.SetSize(16);
  maker.Generate();
  EXPECT_EQ(std::vector<uint8_t>(maker.Data(), maker.Data() + 16), expected);
}

// One run of the default benchmark size; the digests of the smaller sizes are
// those of its prefixes, since the data made for a size begins the data of any
// larger size.
TEST(BenchDataMakerTest, DigestsOfPrefixesAreTheRecordedDigests) {
  struct Case {
    uint32_t size;
    uint32_t digest;
  };
  const Case cases[] = {{16384, 0x8E914225}, {524288, 0x7505A202}, {8388608, 0x45B22FE8}};
  CBenchDataMaker maker;
  maker.SetSize(8388608);
  maker.Generate();
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeCrc32(maker.Data(), c.size), c.digest) << c.size;
  }
}

TEST(BenchBitSourceTest, ZeroBitsReturnZeroAndConsumeNothing) {
  CBenchBitSource withZeroDraws;
  CBenchBitSource plain;
  const int widths[] = {1, 15, 7, 9, 4, 13, 2};
  for (int n : widths) {
    EXPECT_EQ(withZeroDraws.GetBits(0), 0u);
    EXPECT_EQ(withZeroDraws.GetBits(n), plain.GetBits(n)) << n;
  }
}

// A field that spans two words has the old word's leftover bits as its high part and
// the new word's low bits as its low part; a field that takes exactly the bits left
// keeps the next word whole.
TEST(BenchBitSourceTest, FieldsFollowTheWordsLowBitsFirst) {
  CBenchRandom random;
  const uint32_t first = random.Next();
  const uint32_t second = random.Next();
  const uint32_t third = random.Next();
  CBenchBitSource bits;
  EXPECT_EQ(bits.GetBits(12), first & 0xFFF);
  EXPECT_EQ(bits.GetBits(15), (first >> 12) & 0x7FFF);
  // 5 bits remain of the first word; 3 more come from the second word's low end.
  EXPECT_EQ(bits.GetBits(8), ((first >> 27) << 3) | (second & 0x7));
  EXPECT_EQ(bits.GetBits(13), (second >> 3) & 0x1FFF);
  EXPECT_EQ(bits.GetBits(15), (second >> 16) & 0x7FFF);
  EXPECT_EQ(bits.GetBits(1), second >> 31);
  EXPECT_EQ(bits.GetBits(15), third & 0x7FFF);
}

}  // namespace
