#include "bench/bench_data.h"

namespace {

uint32_t LowBits(uint32_t value, int n) { return value & ((1u << n) - 1); }

}  // namespace

uint32_t CBenchBitSource::GetBits(int n) {
  if (bitCount_ > n) {
    uint32_t result = LowBits(bitBuffer_, n);
    bitBuffer_ >>= n;
    bitCount_ -= n;
    return result;
  }
  // The old bits become the high part; with m == 0 the new word stays whole.
  int m = n - bitCount_;
  uint32_t word = random_.Next();
  uint32_t result = (bitBuffer_ << m) | LowBits(word, m);
  bitBuffer_ = word >> m;
  bitCount_ = 32 - m;
  return result;
}

void CBenchDataMaker::SetSize(uint32_t size) {
  buffer_.AllocateOrRaise(size);
  position_ = 0;
  size_ = size;
}

void CBenchDataMaker::Generate() {
  uint8_t* buffer = buffer_.Data();
  // Every draw moves the bit source on, so the order of the calls is part of the data.
  while (position_ < size_) {
    if (bits_.GetBits(1) == 0 || position_ == 0) {
      buffer[position_++] = static_cast<uint8_t>(bits_.GetBits(8));
      continue;
    }
    uint32_t offset;
    if (bits_.GetBits(1) == 0) {
      offset = bits_.GetBits(static_cast<int>(bits_.GetBits(4)));
    } else {
      uint32_t high = bits_.GetBits(static_cast<int>(bits_.GetBits(4)));
      uint32_t low = bits_.GetBits(10);
      offset = (high << 10) | low;
    }
    while (offset >= position_) offset >>= 1;
    uint32_t distance = offset + 1;

    uint32_t length;
    if (bits_.GetBits(1) == 0) {
      length = bits_.GetBits(2);
    } else if (bits_.GetBits(1) == 0) {
      length = 4 + bits_.GetBits(3);
    } else {
      length = 12 + bits_.GetBits(4);
    }
    length += 2;

    // Byte by byte, so a distance shorter than the length repeats what was just copied.
    for (; length != 0 && position_ < size_; length--, position_++) {
      buffer[position_] = buffer[position_ - distance];
    }
  }
}
