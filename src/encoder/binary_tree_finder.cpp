// The binary-tree finders: the positions that share a root hash form a binary
// search tree ordered by the bytes that follow them, the newest at the root.
// Each search walks down from the root towards the new position's place,
// reporting every longer match it passes, and rebuilds the path so that the
// new position becomes the root (the nodes on the way split into the ones
// smaller and larger than it). Since every node is newer than its subtree, the
// first node met with a given match length is the nearest one. The cut value
// bounds the nodes visited; the subtrees left below the cut are dropped.
#include "encoder/binary_tree_finder.h"

#include <algorithm>

#include "encoder/match_compare.h"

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

  void PrefetchNode(const uint8_t* cur, uint32_t node, uint32_t len) const {
    const uint32_t delta = pos_ - node;
    if (delta > dictionarySize_) return;
    __builtin_prefetch(links_ + 2 * CyclicIndex(delta));
    __builtin_prefetch(cur - delta + len);
  }

  // Walks the tree from curMatch, making the current position its root; with
  // kReport, writes each match longer than maxLen found on the way.
  template <bool kReport>
  CMatch* Walk(const uint8_t* cur, uint32_t curMatch, uint32_t depth, uint32_t lenLimit, uint32_t reportLimit,
               uint32_t maxLen, CMatch* out) {
    uint32_t* const son = links_;
    uint32_t* smaller = son + 2 * cyclicPos_;      // where the next node below the new one hangs
    uint32_t* larger = son + 2 * cyclicPos_ + 1;   // and the next one above it
    uint32_t smallerLen = 0;
    uint32_t largerLen = 0;
    for (;;) {
      const uint32_t delta = pos_ - curMatch;
      if (depth-- == 0 || delta > dictionarySize_) {
        *smaller = 0;
        *larger = 0;
        return out;
      }
      uint32_t* const pair = son + 2 * CyclicIndex(delta);
      const uint8_t* const pb = cur - delta;
      uint32_t len = std::min(smallerLen, largerLen);
      // Both children are fetched while this node is compared: the walk goes on
      // at one of them.
      PrefetchNode(cur, pair[0], len);
      PrefetchNode(cur, pair[1], len);
      if (pb[len] == cur[len]) {
        len = ExtendMatch(pb, cur, len + 1, lenLimit);
        if (kReport && len > maxLen) {
          maxLen = len;
          *out++ = CMatch{len, delta - 1};
        }
        if (len == lenLimit) {
          // The node equals the new position as far as the tree compares: the new
          // one takes its place and its subtrees.
          *smaller = pair[0];
          *larger = pair[1];
          if (kReport) out[-1].length = ExtendMatch(pb, cur, len, reportLimit);
          return out;
        }
      }
      if (pb[len] < cur[len]) {
        *smaller = curMatch;
        smaller = pair + 1;
        curMatch = *smaller;
        smallerLen = len;
      } else {
        *larger = curMatch;
        larger = pair;
        curMatch = *larger;
        largerLen = len;
      }
    }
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
