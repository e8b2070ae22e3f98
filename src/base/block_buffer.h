// The owner of one block from AllocBlock: whole-file buffers, the container's
// converted copy and second output, the benchmark's data. The block goes back to
// FreeBlock with its owner or when the owner takes a new one.
#pragma once

#include <cstddef>
#include <cstdint>

class CBlockBuffer {
 public:
  CBlockBuffer() = default;
  CBlockBuffer(const CBlockBuffer&) = delete;
  CBlockBuffer& operator=(const CBlockBuffer&) = delete;
  ~CBlockBuffer();

  // Frees the current block first, then takes one of size bytes (contents
  // undefined). Size 0 leaves no block (Data() null) and is no failure; false only
  // when a block of size bytes cannot be had.
  bool Allocate(size_t size);
  // As Allocate, raising CNewException where Allocate gives false.
  void AllocateOrRaise(size_t size);

  uint8_t* Data() const { return data_; }
  // Trades blocks with other, so a buffer can be grown into a new block.
  void Swap(CBlockBuffer& other) noexcept {
    uint8_t* const mine = data_;
    data_ = other.data_;
    other.data_ = mine;
  }

 private:
  uint8_t* data_ = nullptr;
};
