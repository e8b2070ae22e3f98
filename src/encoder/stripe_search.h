// The insertion and search of one position in its stripe: the heads of its
// pair, 3-byte and root hash (node numbers of the stripe), the shortcut
// matches, then the binary tree's walk or the hash chain's: the one-stream
// finders' own (finder_walks.h), so their rules hold (cut value, nice length,
// extension to the longest match, lengths strictly increasing, the nearest
// distance for each). Positions are kept as their low 32 bits: every live node
// is within a dictionary and two chunks of the position inserted, so the
// differences are exact.
//
// The 3- and 4-byte tables are partitioned by stripe: an index is the stripe
// in its top bits and the hash of the bytes below, so no stripe ever writes
// another's heads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "base/mirrored_ring.h"
#include "encoder/finder_heads.h"
#include "encoder/finder_walks.h"
#include "encoder/match_compare.h"
#include "encoder/shared_layout.h"
#include "encoder/stripe_nodes.h"
#include "lzma/lzma_model.h"

namespace encoder {

constexpr uint32_t kStripeBits = 8;
static_assert(kStripeCount == 1u << kStripeBits, "a stripe is the top bits of a hash");

inline uint32_t StripeOfPair(uint32_t pair) { return (pair * kHashMultiplier) >> (32 - kStripeBits); }
inline uint32_t StripeOf(const uint8_t* p) { return StripeOfPair(Load16(p)); }

// The index of value's head in a table of 2^bits entries partitioned by stripe.
inline uint32_t StripeHead(uint32_t stripe, uint32_t value, uint32_t bits) {
  const uint32_t lowBits = bits - kStripeBits;
  return stripe << lowBits | (value * kHashMultiplier) >> (32 - lowBits);
}

// The tables every stripe's search reads; each entry is written by one stripe only.
struct CStripeTables {
  const CSharedLayout* layout;
  const CMirroredRing* input;
  uint32_t* pairHeads;  // the exact pair table, entry by entry owned by the pair's stripe
  uint32_t* heads3;
  uint32_t* heads4;
};

template <uint32_t kHashBytes, bool kTree>
class CStripeSearch {
 public:
  using TNode = std::conditional_t<kTree, CTreeNode, CChainNode>;
  using TView = CStripeNodes::CView<TNode>;

  CStripeSearch(const CStripeTables& tables, CStripeNodes& nodes, uint32_t stripe)
      : t_(tables),
        nodes_(nodes),
        stripe_(stripe),
        dictionarySize_(tables.layout->finder.cyclicSize - 1),
        niceLength_(tables.layout->finder.niceLength),
        depth_(tables.layout->finder.depth) {}

  // Inserts position, whose bytes are at cur (avail of them readable, at least
  // kHashBytes), and writes its matches to out; returns their count.
  uint32_t Insert(uint64_t position, const uint8_t* cur, uint32_t avail, CMatch* out) {
    const uint32_t pos = static_cast<uint32_t>(position);
    const uint32_t lenLimit = std::min(niceLength_, avail);
    const uint32_t reportLimit = std::min(lzma::kMatchMaxLength, avail);
    const uint32_t number = nodes_.Append();
    const TView view = nodes_.template View<TNode>();
    TNode* const node = view.At(number);
    node->position = pos;
    if (kHashBytes > 2) {
      bool runEnded = false;
      const uint32_t runLength = RunLength(position, cur, reportLimit, &runEnded);
      if (runLength >= lenLimit) return InsertInRun(cur, number, runLength, runEnded, out);
    }
    uint32_t root = 0;
    const CHeads heads = UpdateHeads(view, cur, pos, number, &root);
    CMatch* end = out;
    uint32_t lastDelta = 0;
    const uint32_t maxLen = ShortMatches<kHashBytes>(heads, cur, dictionarySize_, lenLimit, end, &lastDelta);
    const bool done = maxLen >= lenLimit;
    if (done) end[-1].length = ExtendMatch(cur - lastDelta, cur, maxLen, reportLimit);
    if (kHashBytes > 2) NoteRun(position, heads, out, end, done ? reportLimit : lenLimit);
    const CNodes nodes{view, pos, dictionarySize_, &steps_};
    if constexpr (kTree) {
      if (done) {
        WalkTree<false>(nodes, &node->child[0], &node->child[1], cur, root, depth_, lenLimit, reportLimit, maxLen,
                        end);
      } else {
        end = WalkTree<true>(nodes, &node->child[0], &node->child[1], cur, root, depth_, lenLimit, reportLimit,
                             maxLen, end);
      }
    } else {
      node->next = root;
      if (!done) end = SearchChain(nodes, cur, root, depth_, lenLimit, reportLimit, maxLen, end);
    }
    return static_cast<uint32_t>(end - out);
  }

  // The heads, nodes and bytes are read at random (a stripe's positions are
  // far apart): while this position is searched, the bytes and the root head of
  // the stripe's position after next (at later) are fetched, and the root node
  // of the next one (at next).
  void PrefetchAhead(const uint8_t* next, const uint8_t* later) const {
    __builtin_prefetch(later);
    __builtin_prefetch(later + 64);
    __builtin_prefetch(RootHead(later));
    Prefetch(nodes_.template View<TNode>(), *RootHead(next));
  }

  // Nodes visited so far: the work the stripe's positions took.
  uint64_t Steps() const { return steps_; }

 private:
  // A run of one byte: the position before this one in the stripe was the one
  // before it in the input, and it matched at distance 0 (so its pair is this
  // one's, and the pair's head is it). What it matched tells how far this one
  // matches at distance 0 without comparing the bytes again: as far, one less,
  // where a differing byte ended it, and on from there where a limit did.
  // *ended: whether a differing byte ends this one too.
  uint32_t RunLength(uint64_t position, const uint8_t* cur, uint32_t reportLimit, bool* ended) const {
    if (runPosition_ + 1 != position || runLength_ < lzma::kMatchMinLength + 1) return 0;
    if (runEnded_ && runLength_ - 1 <= reportLimit) {
      *ended = true;
      return runLength_ - 1;
    }
    const uint32_t length = ExtendMatch(cur - 1, cur, std::min(runLength_ - 1, reportLimit), reportLimit);
    *ended = length < reportLimit;
    return length;
  }

  // Inside a run at least the nice length long, a position's one match is the
  // one at distance 0, as the shortcut head finds it, and the position goes
  // into no tree or chain: the root's head stays the run's last position that
  // went in. A long run then costs each position a few stores instead of a
  // walk; a later search meets the run's first and last positions, which went
  // in, and finds its longest matches into the run there.
  uint32_t InsertInRun(const uint8_t* cur, uint32_t number, uint32_t runLength, bool runEnded, CMatch* out) {
    t_.pairHeads[Load16(cur)] = number;
    if (kHashBytes == 4) t_.heads3[StripeHead(stripe_, Load32(cur) & 0xFFFFFFu, t_.layout->finder.hash3Bits)] = number;
    out[0] = CMatch{runLength, 0};
    runPosition_++;
    runLength_ = runLength;
    runEnded_ = runEnded;
    return 1;
  }

  // Keeps what the position matched at distance 0 for the next one; limit is
  // how far the comparison went.
  void NoteRun(uint64_t position, const CHeads& heads, const CMatch* out, const CMatch* end, uint32_t limit) {
    const bool atDistance0 = heads.delta2 == 1 && end > out && out[0].distance == 0;
    runPosition_ = position;
    runLength_ = atDistance0 ? out[0].length : 0;
    runEnded_ = runLength_ < limit;
  }

  static uint32_t DeltaOf(const TView& view, uint32_t number, uint32_t pos) {
    return view.Live(number) ? pos - view.At(number)->position : UINT32_MAX;
  }

  // Reads and replaces the position's heads with its node number: the
  // shortcut heads as distances, the root as a node number.
  CHeads UpdateHeads(const TView& view, const uint8_t* cur, uint32_t pos, uint32_t number, uint32_t* root) {
    CHeads heads;
    uint32_t& pairHead = t_.pairHeads[Load16(cur)];
    if (kHashBytes == 2) {
      *root = pairHead;
      pairHead = number;
      return heads;
    }
    heads.delta2 = DeltaOf(view, pairHead, pos);
    pairHead = number;
    const uint32_t word = Load32(cur);
    uint32_t& head3 = t_.heads3[StripeHead(stripe_, word & 0xFFFFFFu, t_.layout->finder.hash3Bits)];
    if (kHashBytes == 3) {
      *root = head3;
    } else {
      heads.delta3 = DeltaOf(view, head3, pos);
      uint32_t& head4 = *RootHead(cur);
      *root = head4;
      head4 = number;
    }
    head3 = number;
    return heads;
  }

  uint32_t* RootHead(const uint8_t* p) const {
    if (kHashBytes == 2) return t_.pairHeads + Load16(p);
    if (kHashBytes == 3) return t_.heads3 + StripeHead(stripe_, Load32(p) & 0xFFFFFFu, t_.layout->finder.hash3Bits);
    return t_.heads4 + StripeHead(stripe_, Load32(p), t_.layout->finder.hash4Bits);
  }

  static void Prefetch(const TView& view, uint32_t number) {
    if (view.Live(number)) __builtin_prefetch(view.At(number));
  }

  // The stripe's nodes as the walks read them, counting the nodes visited.
  struct CNodes {
    TView view;
    uint32_t pos;
    uint32_t dictionarySize;
    uint64_t* steps;

    bool Resolve(uint32_t number, uint32_t* delta, uint32_t** links) const {
      if (!view.Live(number)) return false;
      TNode* const node = view.At(number);
      *delta = pos - node->position;
      if (*delta > dictionarySize) return false;
      ++*steps;
      if constexpr (kTree) {
        *links = node->child;
      } else {
        *links = &node->next;
      }
      return true;
    }
    // The node only: its position, which its bytes are found by, is in it.
    void Prefetch(uint32_t number, uint32_t) const { CStripeSearch::Prefetch(view, number); }
  };

  const CStripeTables& t_;
  CStripeNodes& nodes_;
  const uint32_t stripe_;
  const uint32_t dictionarySize_;
  const uint32_t niceLength_;
  const uint32_t depth_;
  uint64_t steps_ = 0;
  // The last position inserted and its match at distance 0 (0: none), and
  // whether a differing byte ended that match rather than a limit.
  uint64_t runPosition_ = UINT64_MAX - 1;
  uint32_t runLength_ = 0;
  bool runEnded_ = false;
};

}  // namespace encoder
