#include "encoder/shared_layout.h"

#include <stdexcept>

namespace encoder {

namespace {

uint32_t PowerOfTwoAtLeast(uint64_t value) {
  uint32_t power = 1;
  while (power < value) power *= 2;
  return power;
}

uint64_t CeilDiv(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

}  // namespace

uint64_t MinimumNumberLimit(const CSharedLayout& layout) {
  // After a renumbering the first live number is within one cycle, and the
  // stripe holds at most a dictionary and a block of live nodes before it takes
  // a chunk's new ones.
  return 2 * layout.NumberCycle() + layout.finder.cyclicSize + kNodesPerBlock + 2 * uint64_t{kSharedChunkSize};
}

CSharedLayout SharedLayout(const CMatchFinderSettings& settings, uint32_t numberLimit) {
  if (settings.dictionarySize < kMinDictionarySize || settings.dictionarySize > kMaxDictionarySize) {
    throw std::invalid_argument("dictionary size out of range");
  }
  CSharedLayout layout;
  layout.finder = FinderLayout(settings);
  layout.nodeBytes = layout.finder.binaryTree ? 3 * sizeof(uint32_t) : 2 * sizeof(uint32_t);
  const uint64_t dictionary = settings.dictionarySize;
  const uint64_t liveNodes = dictionary + uint64_t{kPooledChunks} * kSharedChunkSize + 1;
  layout.poolBlocks = static_cast<uint32_t>(CeilDiv(liveNodes, kNodesPerBlock) + kStripeBlockMargin);
  // One stripe may hold every live node: a dictionary, a chunk, and the two
  // partial blocks at either end.
  layout.blockTableSize = PowerOfTwoAtLeast(CeilDiv(dictionary + kSharedChunkSize, kNodesPerBlock) + 3);
  layout.numberLimit = numberLimit;
  if (numberLimit < MinimumNumberLimit(layout)) throw std::invalid_argument("node number limit too small");
  return layout;
}

}  // namespace encoder
