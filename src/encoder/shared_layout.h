// The sizes of one shared match structure, from its settings: the finder's
// head tables (the same entries as a one-stream finder of these settings), the
// pool of node blocks every stripe takes its nodes from, the stripes' block
// tables, and the records of a chunk slot. The constructor allocates exactly
// these, and Memory() adds them up, so both come from here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoder/finder_window.h"
#include "encoder/shared_matches.h"

namespace encoder {

// Nodes of one pool block: a stripe takes and gives back whole blocks.
constexpr uint32_t kNodesPerBlock = 1024;
// Blocks beyond the live nodes' own: each stripe holds at most one block that
// straddles the dictionary's reach (partly dead) and one partly filled.
constexpr uint32_t kStripeBlockMargin = 2 * kStripeCount;
// Chunks whose nodes the pool holds beside the dictionary's: a stripe gives
// back only at the start of its own build, and a stripe of the next chunk may
// be built while others of this one are not yet, so the stripes not yet built
// still hold their nodes of the chunk before this one.
constexpr uint32_t kPooledChunks = 3;
// Record entries per position of a stripe, its share of a slot's records: at 3
// the 64 MiB mix came out 0.06 % larger at the defaults than at 4.
constexpr uint32_t kRecordMatchesPerPosition = 4;
// The highest node number a stripe uses before it renumbers its nodes.
constexpr uint32_t kDefaultNumberLimit = UINT32_MAX;

struct CSharedLayout {
  CFinderLayout finder;
  uint32_t nodeBytes = 0;         // a tree node: position and two children; a chain node: position and link
  uint32_t poolBlocks = 0;
  uint32_t blockTableSize = 0;    // per stripe, a power of two above the blocks a stripe can hold
  uint32_t numberLimit = 0;

  size_t HeadWords() const { return finder.hash2Entries + finder.Hash3Entries() + finder.Hash4Entries(); }
  size_t BlockBytes() const { return size_t{kNodesPerBlock} * nodeBytes; }
  uint64_t PoolBytes() const { return uint64_t{poolBlocks} * BlockBytes(); }
  uint64_t BlockTableBytes() const { return uint64_t{kStripeCount} * blockTableSize * sizeof(uint32_t); }
  // Node numbers that map to the same block table entry: renumbering subtracts a
  // multiple of it, so the table stays as it is.
  uint64_t NumberCycle() const { return uint64_t{kNodesPerBlock} * blockTableSize; }
};

// Throws std::invalid_argument for a dictionary out of range or a number limit
// too small to renumber in.
CSharedLayout SharedLayout(const CMatchFinderSettings& settings, uint32_t numberLimit);

// The smallest number limit SharedLayout takes for these settings.
uint64_t MinimumNumberLimit(const CSharedLayout& layout);

}  // namespace encoder
