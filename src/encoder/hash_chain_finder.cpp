// The hash-chain finders: each position links to the previous one with the same
// root hash, so a search walks back from the newest, nearest first, comparing
// the byte that would make a match longer before the whole prefix. Inserting a
// position costs two stores, which makes priming as cheap as it can be.
#include "encoder/hash_chain_finder.h"

#include <algorithm>

#include "encoder/finder_heads.h"
#include "lzma/lzma_model.h"

namespace encoder {

namespace {

template <uint32_t kHashBytes>
class CHashChainFinder final : public CWindowedFinder {
 public:
  CHashChainFinder(const CFinderLayout& layout, uint32_t positionLimit)
      : CWindowedFinder(layout, positionLimit),
        tables_{hash2_, hash3_, hash4_, layout.hash3Bits, layout.hash4Bits} {}

  uint32_t FindMatches(CMatch* matches) override {
    const uint32_t avail = Lookahead();
    if (avail < kHashBytes) {
      if (avail > 0) Advance();
      return 0;
    }
    const uint32_t lenLimit = std::min(layout_.niceLength, avail);
    const uint32_t reportLimit = std::min(lzma::kMatchMaxLength, avail);
    const uint8_t* cur = Current();
    const CHeads heads = UpdateHeads<kHashBytes>(tables_, cur, pos_);
    links_[cyclicPos_] = heads.root;
    CMatch* out = matches;
    uint32_t lastDelta = 0;
    uint32_t maxLen = ShortMatches<kHashBytes>(heads, cur, dictionarySize_, lenLimit, out, &lastDelta);
    if (maxLen >= lenLimit) {
      out[-1].length = ExtendMatch(cur - lastDelta, cur, maxLen, reportLimit);
    } else {
      out = Search(cur, heads.root, lenLimit, reportLimit, maxLen, out);
    }
    Advance();
    return static_cast<uint32_t>(out - matches);
  }

  void Skip(uint32_t count) override { Insert(count); }

 private:
  void InsertPrimed(uint32_t count) override { Insert(count); }

  void Insert(uint32_t count) {
    for (; count > 0; --count) {
      const uint32_t avail = Lookahead();
      if (avail == 0) return;
      if (avail >= kHashBytes) links_[cyclicPos_] = UpdateHeads<kHashBytes>(tables_, Current(), pos_).root;
      Advance();
    }
  }

  CMatch* Search(const uint8_t* cur, uint32_t curMatch, uint32_t lenLimit, uint32_t reportLimit, uint32_t maxLen,
                 CMatch* out) {
    for (uint32_t depth = layout_.depth; depth > 0; --depth) {
      const uint32_t delta = pos_ - curMatch;
      if (delta > dictionarySize_) break;
      const uint8_t* const pb = cur - delta;
      if (pb[maxLen] == cur[maxLen] && pb[0] == cur[0]) {
        const uint32_t len = ExtendMatch(pb, cur, 0, lenLimit);
        if (len > maxLen) {
          maxLen = len;
          *out++ = CMatch{len, delta - 1};
          if (len == lenLimit) {
            out[-1].length = ExtendMatch(pb, cur, len, reportLimit);
            break;
          }
        }
      }
      curMatch = links_[CyclicIndex(delta)];
    }
    return out;
  }

  const CHeadTables tables_;
};

}  // namespace

std::unique_ptr<CMatchFinder> CreateHashChainFinder(const CFinderLayout& layout, uint32_t positionLimit) {
  if (layout.hashBytes == 3) return std::make_unique<CHashChainFinder<3>>(layout, positionLimit);
  return std::make_unique<CHashChainFinder<4>>(layout, positionLimit);
}

}  // namespace encoder
