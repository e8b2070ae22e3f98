/*
 * Keeps the free block indices as a stack over one page allocation, with Take popping and GiveBack
 * pushing under the mutex. The block given back last is therefore the next one handed out.
 */
#include "encoder/node_pool.h"

#include <cassert>
#include <new>

#include "base/block_alloc.h"

namespace encoder {

CNodePool::CNodePool(uint32_t blockCount, size_t blockBytes) : blockBytes_(blockBytes) {
  base_ = static_cast<uint8_t*>(AllocPages(size_t{blockCount} * blockBytes));
  if (!base_) throw std::bad_alloc();
  // Room for all indices is reserved here, so returning a taken block does not allocate under the
  // lock.
  free_.reserve(blockCount);
  // Handed out from the low addresses up.
  for (uint32_t block = blockCount; block-- > 0;) free_.push_back(block);
}

CNodePool::~CNodePool() { FreePages(base_); }

uint64_t CNodePool::Memory(uint32_t blockCount, size_t blockBytes) {
  // Each block also costs a 4-byte index.
  return uint64_t{blockCount} * blockBytes + uint64_t{blockCount} * sizeof(uint32_t);
}

uint32_t CNodePool::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  assert(!free_.empty());
  const uint32_t block = free_.back();
  free_.pop_back();
  return block;
}

void CNodePool::GiveBack(uint32_t block) {
  std::lock_guard<std::mutex> lock(mutex_);
  assert(free_.size() < free_.capacity());
  free_.push_back(block);
}

uint32_t CNodePool::FreeBlocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint32_t>(free_.size());
}

}  // namespace encoder
