// The insertion and search of one position in its stripe: the heads of its
// pair, 3-byte and root hash (node numbers of the stripe), the shortcut
// matches, then the binary tree's walk or the hash chain's, by the one-stream
// finders' rules (cut value, nice length, extension to the longest match,
// lengths strictly increasing, the nearest distance for each). Positions are
// kept as their low 32 bits: every live node is within a dictionary and two
// chunks of the position inserted, so the differences are exact.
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
    uint32_t root = 0;
    const CHeads heads = UpdateHeads(view, cur, pos, number, &root);
    CMatch* end = out;
    uint32_t lastDelta = 0;
    const uint32_t maxLen = ShortMatches<kHashBytes>(heads, cur, dictionarySize_, lenLimit, end, &lastDelta);
    const bool done = maxLen >= lenLimit;
    if (done) end[-1].length = ExtendMatch(cur - lastDelta, cur, maxLen, reportLimit);
    if constexpr (kTree) {
      if (done) {
        Walk<false>(view, node, cur, pos, root, lenLimit, reportLimit, maxLen, end);
      } else {
        end = Walk<true>(view, node, cur, pos, root, lenLimit, reportLimit, maxLen, end);
      }
    } else {
      node->next = root;
      if (!done) end = Search(view, cur, pos, root, lenLimit, reportLimit, maxLen, end);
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

  // Walks the tree from curMatch, making node its root; with kReport, writes
  // each match longer than maxLen found on the way.
  template <bool kReport>
  CMatch* Walk(const TView view, TNode* node, const uint8_t* cur, uint32_t pos, uint32_t curMatch, uint32_t lenLimit,
               uint32_t reportLimit, uint32_t maxLen, CMatch* out) {
    uint32_t* smaller = &node->child[0];  // where the next node below the new one hangs
    uint32_t* larger = &node->child[1];   // and the next one above it
    uint32_t smallerLen = 0;
    uint32_t largerLen = 0;
    for (uint32_t depth = depth_;; --depth) {
      TNode* const m = depth > 0 && view.Live(curMatch) ? view.At(curMatch) : nullptr;
      const uint32_t delta = m ? pos - m->position : UINT32_MAX;
      if (delta > dictionarySize_) {
        *smaller = 0;
        *larger = 0;
        return out;
      }
      ++steps_;
      const uint8_t* const pb = cur - delta;
      uint32_t len = std::min(smallerLen, largerLen);
      Prefetch(view, m->child[0]);
      Prefetch(view, m->child[1]);
      if (pb[len] == cur[len]) {
        len = ExtendMatch(pb, cur, len + 1, lenLimit);
        if (kReport && len > maxLen) {
          maxLen = len;
          *out++ = CMatch{len, delta - 1};
        }
        if (len == lenLimit) {
          // The node equals the new position as far as the tree compares: the new
          // one takes its place and its subtrees.
          *smaller = m->child[0];
          *larger = m->child[1];
          if (kReport) out[-1].length = ExtendMatch(pb, cur, len, reportLimit);
          return out;
        }
      }
      if (pb[len] < cur[len]) {
        *smaller = curMatch;
        smaller = &m->child[1];
        curMatch = *smaller;
        smallerLen = len;
      } else {
        *larger = curMatch;
        larger = &m->child[0];
        curMatch = *larger;
        largerLen = len;
      }
    }
  }

  // Follows the chain from curMatch, nearest first, writing each longer match.
  CMatch* Search(const TView view, const uint8_t* cur, uint32_t pos, uint32_t curMatch, uint32_t lenLimit, uint32_t reportLimit,
                 uint32_t maxLen, CMatch* out) {
    for (uint32_t depth = depth_; depth > 0 && view.Live(curMatch); --depth) {
      const TNode* const m = view.At(curMatch);
      const uint32_t delta = pos - m->position;
      if (delta > dictionarySize_) break;
      ++steps_;
      const uint32_t next = m->next;
      Prefetch(view, next);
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
      curMatch = next;
    }
    return out;
  }

  const CStripeTables& t_;
  CStripeNodes& nodes_;
  const uint32_t stripe_;
  const uint32_t dictionarySize_;
  const uint32_t niceLength_;
  const uint32_t depth_;
  uint64_t steps_ = 0;
};

}  // namespace encoder
