// The benchmark's test data: a generator that makes the same bytes on every run
// and every machine, literals and short copies of earlier bytes drawn from a
// fixed-seed random bit stream, so the data compresses like real files do. The
// data made for one size is the beginning of the data made for any larger size.
#pragma once

#include <cstdint>

#include "base/block_buffer.h"

// Two 16-bit multiply-with-carry generators combined by exclusive or.
class CBenchRandom {
 public:
  uint32_t Next() {
    z_ = 36969 * (z_ & 0xFFFF) + (z_ >> 16);
    w_ = 18000 * (w_ & 0xFFFF) + (w_ >> 16);
    return (z_ << 16) ^ w_;
  }

 private:
  uint32_t z_ = 362436069;
  uint32_t w_ = 521288629;
};

// Bit fields taken from the low end of the random words; bits left over from one
// word form the high part of a field that spans into the next.
class CBenchBitSource {
 public:
  // n from 0 to 15.
  uint32_t GetBits(int n);

 private:
  CBenchRandom random_;
  uint32_t bitBuffer_ = 0;
  int32_t bitCount_ = 0;  // unread bits in bitBuffer_
};

class CBenchDataMaker {
 public:
  // Allocates size bytes (raising CNewException on failure) and starts filling at 0.
  void SetSize(uint32_t size);
  // Fills the buffer from the current position to the end.
  void Generate();

  const uint8_t* Data() const { return buffer_.Data(); }

 private:
  CBenchBitSource bits_;
  uint32_t position_ = 0;
  uint32_t size_ = 0;
  CBlockBuffer buffer_;
};
