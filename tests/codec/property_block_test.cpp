/*
 * Pins the property block's byte layout against hand-written bytes, then decodes the same block,
 * so a mistake made alike in both directions still shows.
 */
#include "codec/property_block.h"

#include <gtest/gtest.h>

#include "codec/header_mask.h"

namespace {

struct BlockCase {
  uint32_t lc, lp, pb, dictionarySize;
  uint8_t plain[kPropertyBlockSize];
};

// The first plain byte is (pb * 5 + lp) * 9 + lc, so 0, 1, 2 gives (2 * 5 + 1) * 9 + 0 = 99; the
// dictionary size follows, lowest byte first.
const BlockCase kBlockCases[] = {
    {3, 0, 2, 1u << 20, {93, 0x00, 0x00, 0x10, 0x00}},
    {3, 0, 2, 1u << 23, {93, 0x00, 0x00, 0x80, 0x00}},
    {0, 1, 2, 1u << 23, {99, 0x00, 0x00, 0x80, 0x00}},
    {8, 4, 4, 0x12345678, {224, 0x78, 0x56, 0x34, 0x12}},
    {0, 0, 0, 0xFFFFFFFF, {0, 0xFF, 0xFF, 0xFF, 0xFF}},
};

TEST(PropertyBlock, EncodesMaskedBytesAndDecodesThemBack) {
  for (const BlockCase& c : kBlockCases) {
    uint8_t block[kPropertyBlockSize];
    EncodePropertyBlock(c.lc, c.lp, c.pb, c.dictionarySize, block);
    for (uint32_t i = 0; i < kPropertyBlockSize; i++) EXPECT_EQ(block[i], c.plain[i] ^ kHeaderMask) << i;

    uint32_t lc, lp, pb, dictionarySize;
    // Stops here on failure, since the four outputs start uninitialised.
    ASSERT_TRUE(DecodePropertyBlock(block, kPropertyBlockSize, &lc, &lp, &pb, &dictionarySize));
    EXPECT_EQ(lc, c.lc);
    EXPECT_EQ(lp, c.lp);
    EXPECT_EQ(pb, c.pb);
    EXPECT_EQ(dictionarySize, c.dictionarySize);
  }
}

TEST(PropertyBlock, RefusesShortBlocksAndFirstBytesFrom225) {
  uint32_t lc, lp, pb, dictionarySize;
  // The largest settings, 8, 4, 4, give 224, so 225 is the first value with no meaning.
  uint8_t block[6] = {static_cast<uint8_t>(225 ^ kHeaderMask), 0, 0, 0, 0, 0};
  EXPECT_FALSE(DecodePropertyBlock(block, 5, &lc, &lp, &pb, &dictionarySize));
  block[0] = 255 ^ kHeaderMask;
  EXPECT_FALSE(DecodePropertyBlock(block, 5, &lc, &lp, &pb, &dictionarySize));
  // A valid first byte, so only the length can cause the refusals below.
  block[0] = 93 ^ kHeaderMask;
  EXPECT_FALSE(DecodePropertyBlock(block, 4, &lc, &lp, &pb, &dictionarySize));
  EXPECT_FALSE(DecodePropertyBlock(block, 0, &lc, &lp, &pb, &dictionarySize));
  EXPECT_TRUE(DecodePropertyBlock(block, 6, &lc, &lp, &pb, &dictionarySize));  // extra bytes ignored
}

}  // namespace
