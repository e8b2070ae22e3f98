// The blocks of nodes every stripe of the shared match structure takes its
// nodes from: one allocation when the structure is made, handed out a block at
// a time to whichever stripe fills one and given back by a stripe once every
// node of the block is farther back than the dictionary reaches. Taking and
// giving back happen once per block, under a mutex, from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace encoder {

class CNodePool {
 public:
  // Throws std::bad_alloc when the blocks cannot be had.
  CNodePool(uint32_t blockCount, size_t blockBytes);
  ~CNodePool();
  CNodePool(const CNodePool&) = delete;
  CNodePool& operator=(const CNodePool&) = delete;

  // The bytes the pool allocates besides its own object.
  static uint64_t Memory(uint32_t blockCount, size_t blockBytes);

  // A free block's index; there is always one, since the pool is sized for
  // every node the stripes can hold at once (asserted).
  uint32_t Take();
  void GiveBack(uint32_t block);
  uint8_t* Block(uint32_t block) const { return base_ + size_t{block} * blockBytes_; }
  uint8_t* Base() const { return base_; }
  uint32_t FreeBlocks() const;

 private:
  uint8_t* base_ = nullptr;
  const size_t blockBytes_;
  mutable std::mutex mutex_;
  std::vector<uint32_t> free_;  // indices of the free blocks: written by Take and GiveBack under mutex_
};

}  // namespace encoder
