// The range decoder of the tests' decision decoder, over one complete compressed
// buffer (the program's own decoder keeps its range coder in registers:
// lzma/decoder_core.cpp). Reading past the end yields zero bytes and marks the
// decoder overrun, so a truncated stream ends in a failed check rather than a read
// outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzma/lzma_model.h"

namespace lzma {

class CRangeDecoder {
 public:
  // False when the stream cannot start: too short, or a first byte other than 0.
  bool Start(const uint8_t* data, size_t size) {
    next_ = data;
    end_ = data + size;
    overrun_ = false;
    range_ = 0xFFFFFFFF;
    code_ = 0;
    if (size < 5 || data[0] != 0) return false;
    next_++;
    for (int i = 0; i < 4; i++) code_ = (code_ << 8) | NextByte();
    return true;
  }

  uint32_t DecodeBit(Probability* probability) {
    const uint32_t bound = (range_ >> kProbabilityBits) * *probability;
    uint32_t bit;
    if (code_ < bound) {
      range_ = bound;
      *probability = static_cast<Probability>(*probability + (((1u << kProbabilityBits) - *probability) >> kAdaptShift));
      bit = 0;
    } else {
      code_ -= bound;
      range_ -= bound;
      *probability = static_cast<Probability>(*probability - (*probability >> kAdaptShift));
      bit = 1;
    }
    Normalize();
    return bit;
  }

  uint32_t DecodeDirectBits(uint32_t count) {
    uint32_t value = 0;
    while (count-- > 0) {
      range_ >>= 1;
      uint32_t bit = 0;
      if (code_ >= range_) {
        code_ -= range_;
        bit = 1;
      }
      value = (value << 1) | bit;
      Normalize();
    }
    return value;
  }

  uint32_t DecodeTree(Probability* probs, uint32_t bits) {
    uint32_t node = 1;
    for (uint32_t i = 0; i < bits; i++) node = (node << 1) | DecodeBit(&probs[node]);
    return node - (1u << bits);
  }
  uint32_t DecodeReverseTree(Probability* probs, uint32_t bits) {
    uint32_t node = 1;
    uint32_t symbol = 0;
    for (uint32_t i = 0; i < bits; i++) {
      const uint32_t bit = DecodeBit(&probs[node]);
      node = (node << 1) | bit;
      symbol |= bit << i;
    }
    return symbol;
  }

  // Goes on in the same stream, now at data (which may have moved) with size
  // bytes of it there; the decoder has read Position() bytes of them.
  void Resume(const uint8_t* data, size_t size, size_t position) {
    next_ = data + position;
    end_ = data + size;
  }
  size_t Position(const uint8_t* data) const { return static_cast<size_t>(next_ - data); }
  size_t Left() const { return static_cast<size_t>(end_ - next_); }

  bool Overrun() const { return overrun_; }

 private:
  static constexpr uint32_t kTopValue = 1u << 24;

  uint8_t NextByte() {
    if (next_ == end_) {
      overrun_ = true;
      return 0;
    }
    return *next_++;
  }
  void Normalize() {
    if (range_ < kTopValue) {
      range_ <<= 8;
      code_ = (code_ << 8) | NextByte();
    }
  }

  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  bool overrun_ = false;
  uint32_t range_ = 0xFFFFFFFF;
  uint32_t code_ = 0;
};

}  // namespace lzma
