// The finders' factory and their memory, both from the one layout the settings give.
#include "encoder/match_finder.h"

#include "encoder/binary_tree_finder.h"
#include "encoder/finder_window.h"
#include "encoder/hash_chain_finder.h"

namespace encoder {

// The word count is widened before it is multiplied: 2^30 table words take 4 GiB, which 32 bits
// cannot hold.
uint64_t MatchFinderMemory(const CMatchFinderSettings& settings) {
  const CFinderLayout layout = FinderLayout(settings);
  return uint64_t{layout.TableWords()} * sizeof(uint32_t) + layout.windowSize + kWindowPadding;
}

std::unique_ptr<CMatchFinder> CreateMatchFinder(const CFinderLayout& layout, uint32_t positionLimit,
                                                const CWindowPages& windowPages) {
  // A chain layout's hashBytes then selects the 3-byte finder, or the 4-byte one for other values.
  if (layout.binaryTree) return CreateBinaryTreeFinder(layout, positionLimit, windowPages);
  return CreateHashChainFinder(layout, positionLimit, windowPages);
}

std::unique_ptr<CMatchFinder> CreateMatchFinder(const CMatchFinderSettings& settings) {
  // The position limit is the largest value the type holds.
  return CreateMatchFinder(FinderLayout(settings), UINT32_MAX);
}

}  // namespace encoder
