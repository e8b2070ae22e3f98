// The hash-chain finders: each position links to the previous one with the same
// root hash, so a search walks back from the newest, nearest first, comparing
// the byte that would make a match longer before the whole prefix. Inserting a
// position is a few stores: its heads and its link.
#include "encoder/hash_chain_finder.h"

#include <algorithm>

#include "encoder/finder_walks.h"

namespace encoder {

namespace {

template <uint32_t kHashBytes>
class CHashChainFinder final : public CWindowedFinder {
 public:
  CHashChainFinder(const CFinderLayout& layout, uint32_t positionLimit, const CWindowPages& windowPages)
      : CWindowedFinder(layout, positionLimit, windowPages) {}

  uint32_t FindMatches(CMatch* matches) override {
    CSearchStart s;
    if (!StartSearch<kHashBytes>(matches, 1, &s)) return 0;
    links_[cyclicPos_] = s.root;
    CMatch* out = s.Done() ? s.out : Search(s.cur, s.root, s.lenLimit, s.reportLimit, s.maxLen, s.out);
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
        if (avail >= kPrefetchLookahead) PrefetchAhead<kHashBytes>(Current(), 1);
        links_[cyclicPos_] = UpdateHeads<kHashBytes>(heads_, Current(), pos_).root;
      }
      Advance();
    }
  }

  CMatch* Search(const uint8_t* cur, uint32_t curMatch, uint32_t lenLimit, uint32_t reportLimit, uint32_t maxLen,
                 CMatch* out) {
    const CWindowNodes<1> nodes{*this, cur};
    return SearchChain(nodes, cur, curMatch, layout_.depth, lenLimit, reportLimit, maxLen, out);
  }
};

}  // namespace

std::unique_ptr<CMatchFinder> CreateHashChainFinder(const CFinderLayout& layout, uint32_t positionLimit,
                                                    const CWindowPages& windowPages) {
  if (layout.hashBytes == 3) return std::make_unique<CHashChainFinder<3>>(layout, positionLimit, windowPages);
  return std::make_unique<CHashChainFinder<4>>(layout, positionLimit, windowPages);
}

}  // namespace encoder
