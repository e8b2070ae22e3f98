#include "frontend/sparc_transform.h"

namespace {

// A CALL (top bits 01) whose 30-bit word displacement has its upper eight bits
// all zero or all one.
inline bool IsShortCall(uint8_t b0, uint8_t b1) {
  return (b0 == 0x40 && (b1 & 0xC0) == 0x00) || (b0 == 0x7F && (b1 & 0xC0) == 0xC0);
}

}  // namespace

void TransformSparcCalls(uint8_t* data, uint32_t size, uint32_t startPosition, bool encoding) {
  if (size < 4) return;
  for (uint32_t i = 0; i <= size - 4; i += 4) {
    uint8_t* word = data + i;
    if (!IsShortCall(word[0], word[1])) continue;
    const uint32_t displacement = (static_cast<uint32_t>(word[0]) << 24 | static_cast<uint32_t>(word[1]) << 16 |
                                   static_cast<uint32_t>(word[2]) << 8 | word[3])
                                  << 2;
    // Only the word part of the position counts. Encoding gets the same result
    // either way (the displacement has no low bits to carry into), but decoding
    // with the low bits would borrow from the word and miss the original by one
    // whenever the start position is not a multiple of 4.
    const uint32_t position = (startPosition + i) & ~3u;
    const uint32_t target = (encoding ? displacement + position : displacement - position) >> 2;
    const uint32_t call = (target & 0x400000) ? 0x7FC00000 | (target & 0x3FFFFF) : 0x40000000 | (target & 0x3FFFFF);
    word[0] = static_cast<uint8_t>(call >> 24);
    word[1] = static_cast<uint8_t>(call >> 16);
    word[2] = static_cast<uint8_t>(call >> 8);
    word[3] = static_cast<uint8_t>(call);
  }
}
