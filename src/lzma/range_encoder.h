// The range encoder: bits under adaptive probabilities and direct bits into a byte
// buffer that grows as needed (the caller takes the bytes out between groups).
// The carry out of the low end is resolved by holding back the last byte written
// and the run of 0xFF bytes after it until they can no longer change.
#pragma once

#include <cstdint>
#include <vector>

#include "lzma/bit_tree_coding.h"
#include "lzma/lzma_model.h"

namespace lzma {

class CRangeEncoder : public CBitTreeCoding<CRangeEncoder> {
 public:
  void EncodeBit(Probability* probability, uint32_t bit) {
    const uint32_t bound = (range_ >> kProbabilityBits) * *probability;
    if (bit == 0) {
      range_ = bound;
      *probability = AdaptedAfter0(*probability);
    } else {
      low_ += bound;
      range_ -= bound;
      *probability = AdaptedAfter1(*probability);
    }
    while (range_ < kTopValue) {
      range_ <<= 8;
      ShiftLow();
    }
  }

  // The count low bits of value, highest first, each at an even chance.
  void EncodeDirectBits(uint32_t value, uint32_t count) {
    while (count-- > 0) {
      range_ >>= 1;
      if ((value >> count) & 1) low_ += range_;
      while (range_ < kTopValue) {
        range_ <<= 8;
        ShiftLow();
      }
    }
  }

  // Writes out everything still held; the encoder then starts a new stream.
  void Finish() {
    for (int i = 0; i < 5; i++) ShiftLow();
    low_ = 0;
    range_ = 0xFFFFFFFF;
    cache_ = 0;
    cacheSize_ = 1;
  }

  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  static constexpr uint32_t kTopValue = 1u << 24;

  void ShiftLow() {
    if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
      const uint8_t carry = static_cast<uint8_t>(low_ >> 32);
      uint8_t held = cache_;
      do {
        bytes_.push_back(static_cast<uint8_t>(held + carry));
        held = 0xFF;
      } while (--cacheSize_ != 0);
      cache_ = static_cast<uint8_t>(low_ >> 24);
    }
    cacheSize_++;
    low_ = (low_ & 0x00FFFFFF) << 8;
  }

  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFF;
  uint8_t cache_ = 0;
  uint64_t cacheSize_ = 1;
  std::vector<uint8_t> bytes_;
};

}  // namespace lzma
