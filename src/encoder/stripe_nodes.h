// The nodes of one stripe of the shared match structure, numbered in the order
// their positions were inserted. Number 0 is never a node, so a head or a child
// of 0 is empty. The nodes live in pool blocks of kNodesPerBlock; the stripe
// maps a number's block through a ring table of its own (a power of two of
// entries, more than the blocks it can hold at once). Numbers below FirstLive()
// are dead: their positions are farther back than the dictionary reaches from
// every position still to be inserted, and their blocks went back to the pool,
// so a walk stops at them without reading them.
//
// A stripe is used by one thread at a time (the one building it for a chunk).
#pragma once

#include <cassert>
#include <cstdint>

#include "encoder/node_pool.h"
#include "encoder/shared_layout.h"

namespace encoder {

// A binary tree's node: the position (its low 32 bits) and the subtrees of the
// positions whose bytes compare below and above its own.
struct CTreeNode {
  uint32_t position;
  uint32_t child[2];
};
// A hash chain's node: the position and the previous node of its chain.
struct CChainNode {
  uint32_t position;
  uint32_t next;
};

class CStripeNodes {
 public:
  void Attach(CNodePool* pool, uint32_t* blockTable, uint32_t blockTableSize, size_t nodeBytes) {
    pool_ = pool;
    blockTable_ = blockTable;
    blockMask_ = blockTableSize - 1;
    nodeBytes_ = nodeBytes;
  }

  uint32_t FirstLive() const { return firstLive_; }
  uint32_t Next() const { return next_; }
  bool Live(uint32_t number) const { return number >= firstLive_; }

  // The nodes as a value that a walk keeps in registers, for the numbers up to
  // Next() when it was taken (every node of a block has TNode's size).
  template <class TNode>
  struct CView {
    uint8_t* poolBase;
    const uint32_t* blockTable;
    uint32_t blockMask;
    uint32_t firstLive;
    uint32_t next;

    bool Live(uint32_t number) const { return number >= firstLive; }
    TNode* At(uint32_t number) const {
      assert(number >= firstLive && number < next);
      const size_t block = blockTable[(number / kNodesPerBlock) & blockMask];
      return reinterpret_cast<TNode*>(poolBase) + (block * kNodesPerBlock + number % kNodesPerBlock);
    }
  };
  template <class TNode>
  CView<TNode> View() const {
    assert(sizeof(TNode) == nodeBytes_);
    return CView<TNode>{pool_->Base(), blockTable_, blockMask_, firstLive_, next_};
  }
  template <class TNode>
  TNode* At(uint32_t number) const {
    return View<TNode>().At(number);
  }

  // The number of a new node (its fields unwritten), its block taken when it
  // starts one.
  uint32_t Append() {
    const uint32_t number = next_++;
    const uint32_t block = number / kNodesPerBlock;
    if (block == heldEnd_) {
      assert(heldEnd_ - heldBegin_ <= blockMask_);
      blockTable_[block & blockMask_] = pool_->Take();
      ++heldEnd_;
    }
    assert(block + 1 == heldEnd_);
    return number;
  }

  // Makes dead every node whose position is more than reach behind from (both
  // as their low 32 bits; every live node is within 2^32 of from) and gives
  // back the blocks that hold only dead nodes.
  template <class TNode>
  void Retire(uint32_t from, uint32_t reach) {
    // Retired at the chunk before: what is live is within a chunk more.
    assert(firstLive_ == next_ || from - At<TNode>(firstLive_)->position <= reach + kSharedChunkSize);
    while (firstLive_ < next_ && from - At<TNode>(firstLive_)->position > reach) ++firstLive_;
    while (heldBegin_ < heldEnd_ && uint64_t{heldBegin_ + 1} * kNodesPerBlock <= firstLive_) {
      pool_->GiveBack(blockTable_[heldBegin_ & blockMask_]);
      ++heldBegin_;
    }
  }

  // Subtracts offset (a multiple of cycle, the numbers that share a block
  // table entry, and below FirstLive()) from every number; the caller maps the
  // references it keeps with Renumbered.
  void Shift(uint32_t offset, uint64_t cycle) {
    assert(offset % cycle == 0 && offset < firstLive_);
    (void)cycle;
    firstLive_ -= offset;
    next_ -= offset;
    heldBegin_ -= offset / kNodesPerBlock;
    heldEnd_ -= offset / kNodesPerBlock;
  }
  // A reference after Shift(offset): a dead one becomes empty.
  static uint32_t Renumbered(uint32_t number, uint32_t oldFirstLive, uint32_t offset) {
    return number >= oldFirstLive ? number - offset : 0;
  }

  // Gives back every block: the stripe is then as new.
  void Clear() {
    for (; heldBegin_ < heldEnd_; ++heldBegin_) pool_->GiveBack(blockTable_[heldBegin_ & blockMask_]);
    firstLive_ = next_ = kFirstNumber;
    heldBegin_ = heldEnd_ = kFirstNumber / kNodesPerBlock;
  }

 private:
  static constexpr uint32_t kFirstNumber = 1;

  CNodePool* pool_ = nullptr;
  uint32_t* blockTable_ = nullptr;
  uint32_t blockMask_ = 0;
  size_t nodeBytes_ = 0;
  uint32_t firstLive_ = kFirstNumber;
  uint32_t next_ = kFirstNumber;
  // The blocks held: those of the numbers heldBegin_ * kNodesPerBlock up to
  // heldEnd_ * kNodesPerBlock (the last one partly filled).
  uint32_t heldBegin_ = 0;
  uint32_t heldEnd_ = 0;
};

}  // namespace encoder
