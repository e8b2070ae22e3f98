/*
 * Packs the coding parameters into five masked bytes and unpacks them; XOR with the same mask
 * undoes itself, so both directions use it.
 */
#include "codec/property_block.h"

#include "codec/header_mask.h"

namespace {
constexpr uint32_t kMaxPropertiesByte = (4 * 5 + 4) * 9 + 8;  // pb 4, lp 4, lc 8
}

void EncodePropertyBlock(uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionarySize,
                         uint8_t block[kPropertyBlockSize]) {
  // For lc 3, lp 0, pb 2 this gives (10 + 0) * 9 + 3 = 93.
  block[0] = static_cast<uint8_t>((pb * 5 + lp) * 9 + lc);
  for (int i = 0; i < 4; i++) block[1 + i] = static_cast<uint8_t>(dictionarySize >> (8 * i));
  for (uint32_t i = 0; i < kPropertyBlockSize; i++) block[i] ^= kHeaderMask;
}

bool DecodePropertyBlock(const uint8_t* data, uint32_t size, uint32_t* lc, uint32_t* lp, uint32_t* pb,
                         uint32_t* dictionarySize) {
  if (size < kPropertyBlockSize) return false;
  uint8_t plain[kPropertyBlockSize];
  for (uint32_t i = 0; i < kPropertyBlockSize; i++) plain[i] = data[i] ^ kHeaderMask;
  const uint32_t d = plain[0];
  // At 225, pb would come out as 5. The outputs are still untouched here.
  if (d > kMaxPropertiesByte) return false;
  *lc = d % 9;
  *lp = (d / 9) % 5;
  *pb = d / 45;
  *dictionarySize = 0;
  for (int i = 0; i < 4; i++) *dictionarySize |= static_cast<uint32_t>(plain[1 + i]) << (8 * i);
  return true;
}
