// The owned byte buffer behind the benchmark's test data and memory output
// streams: allocated from the block allocator, freed with its owner, and raising
// CNewException when the memory cannot be had.
#pragma once

#include <cstddef>
#include <cstdint>

class CBenchBuffer {
 public:
  CBenchBuffer() = default;
  CBenchBuffer(const CBenchBuffer&) = delete;
  CBenchBuffer& operator=(const CBenchBuffer&) = delete;
  ~CBenchBuffer();

  // Frees the current bytes first, then allocates size bytes (contents undefined).
  void Allocate(size_t size);
  uint8_t* Data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
};
