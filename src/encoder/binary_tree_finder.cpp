// The binary-tree finders: the positions that share a root hash form a binary
// search tree ordered by the bytes that follow them, the newest at the root.
// Each search walks down from the root towards the new position's place
// (finder_walks.h), reporting every longer match it passes, and rebuilds the
// path so that the new position becomes the root (the nodes on the way split
// into the ones smaller and larger than it). Since every node is newer than its
// subtree, the first node met with a given match length is the nearest one. The
// cut value bounds the nodes visited; the subtrees left below the cut are
// dropped.
#include "encoder/binary_tree_finder.h"

#include <algorithm>

#include "encoder/finder_walks.h"

namespace encoder {

namespace {

template <uint32_t kHashBytes>
class CBinaryTreeFinder final : public CWindowedFinder {
 public:
  CBinaryTreeFinder(const CFinderLayout& layout, uint32_t positionLimit, const CWindowPages& windowPages)
      : CWindowedFinder(layout, positionLimit, windowPages) {}

  uint32_t FindMatches(CMatch* matches) override {
    CSearchStart s;
    if (!StartSearch<kHashBytes>(matches, 2, &s)) return 0;
    CMatch* out = s.out;
    if (s.Done()) {
      Walk<false>(s.cur, s.root, layout_.depth, s.lenLimit, s.reportLimit, s.maxLen, out);
    } else {
      out = Walk<true>(s.cur, s.root, layout_.depth, s.lenLimit, s.reportLimit, s.maxLen, out);
    }
    Advance();
    return static_cast<uint32_t>(out - matches);
  }

  void Skip(uint32_t count) override { Insert(count); }

 private:
  void Insert(uint32_t count) {
    for (; count > 0; --count) {
      const uint32_t avail = Lookahead();
      if (avail == 0) return;
      if (avail >= kHashBytes) {
        const uint8_t* cur = Current();
        if (avail >= kPrefetchLookahead) PrefetchAhead<kHashBytes>(cur, 2);
        const CHeads heads = UpdateHeads<kHashBytes>(heads_, cur, pos_);
        const uint32_t lenLimit = std::min(layout_.niceLength, avail);
        Walk<false>(cur, heads.root, layout_.depth, lenLimit, lenLimit, 0, nullptr);
      }
      Advance();
    }
  }

  // Walks the tree from curMatch, making the current position its root; with
  // kReport, writes each match longer than maxLen found on the way.
  template <bool kReport>
  CMatch* Walk(const uint8_t* cur, uint32_t curMatch, uint32_t depth, uint32_t lenLimit, uint32_t reportLimit,
               uint32_t maxLen, CMatch* out) {
    const CWindowNodes<2> nodes{*this, cur};
    uint32_t* const slot = links_ + 2 * cyclicPos_;
    return WalkTree<kReport>(nodes, slot, slot + 1, cur, curMatch, depth, lenLimit, reportLimit, maxLen, out);
  }
};

}  // namespace

std::unique_ptr<CMatchFinder> CreateBinaryTreeFinder(const CFinderLayout& layout, uint32_t positionLimit,
                                                     const CWindowPages& windowPages) {
  switch (layout.hashBytes) {
    case 2: return std::make_unique<CBinaryTreeFinder<2>>(layout, positionLimit, windowPages);
    case 3: return std::make_unique<CBinaryTreeFinder<3>>(layout, positionLimit, windowPages);
    default: return std::make_unique<CBinaryTreeFinder<4>>(layout, positionLimit, windowPages);
  }
}

}  // namespace encoder
