// The five-byte property block that opens every LZMA stream of this program:
// (pb * 5 + lp) * 9 + lc, then the dictionary size little-endian, each byte
// XORed with the header mask. One parse serves the stream decoder and the
// in-memory container, so a block written by one is read the same way by both.
#pragma once

#include <cstdint>

constexpr uint32_t kPropertyBlockSize = 5;

void EncodePropertyBlock(uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionarySize,
                         uint8_t block[kPropertyBlockSize]);

// Fails when fewer than five bytes are given or the unmasked first byte is 225 or
// more; bytes after the fifth are not looked at.
bool DecodePropertyBlock(const uint8_t* data, uint32_t size, uint32_t* lc, uint32_t* lp, uint32_t* pb,
                         uint32_t* dictionarySize);
