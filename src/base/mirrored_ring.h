// A ring of bytes mapped three times in a row into the address space, so that
// the byte of any stream position can be read together with up to the ring's
// size of the bytes before and after it as one contiguous range. Threads that
// read the input at once (the match structure, the group parsers, the serial
// stage) then use plain pointer arithmetic across the ring's wrap, and the
// writer never has to move the held bytes while they read.
//
// The bytes of a position are those last written for it: the owner keeps every
// range it reads within the last Size() positions written.
#pragma once

#include <cstddef>
#include <cstdint>

class CMirroredRing {
 public:
  CMirroredRing() = default;
  ~CMirroredRing();
  CMirroredRing(const CMirroredRing&) = delete;
  CMirroredRing& operator=(const CMirroredRing&) = delete;

  // Maps a ring of at least minimumSize bytes (rounded up to whole pages); false
  // (and nothing held) when the system refuses the memory or the mappings.
  bool Allocate(size_t minimumSize);
  void Release();
  bool Allocated() const { return middle_ != nullptr; }

  size_t Size() const { return size_; }
  // The byte of position; At(position) - Size() up to At(position) + Size() are
  // one contiguous mapping of the ring.
  uint8_t* At(uint64_t position) const { return middle_ + static_cast<size_t>(position % size_); }

  // The ring's size for minimumSize, and what it takes of memory and of address
  // space (three mappings of the same pages).
  static size_t RoundedSize(size_t minimumSize);
  static uint64_t AddressSpace(size_t minimumSize) { return 3 * uint64_t{RoundedSize(minimumSize)}; }

 private:
  uint8_t* base_ = nullptr;    // the first of the three mappings
  uint8_t* middle_ = nullptr;  // the second: what At() indexes
  size_t size_ = 0;
};
