// The searches every finder shares, written once over the way a finder keeps
// its nodes: the binary tree's walk (down from the root towards the new
// position's place, reporting each longer match it passes and rebuilding the
// path so that the new position becomes the root) and the hash chain's (back
// from the newest, nearest first). A finder's nodes (TNodes) resolve a stored
// reference to the node's distance and links, or refuse it where the node is
// out of reach, and fetch a referenced node ahead of its use:
//
//   bool Resolve(uint32_t ref, uint32_t* delta, uint32_t** links) const;  // false: stop here
//   void Prefetch(uint32_t ref, uint32_t len) const;                // the node and its bytes from len
//
// A tree node's links are its two subtrees (below and above it), a chain
// node's one link is the previous node of its chain.
#pragma once

#include <algorithm>
#include <cstdint>

#include "encoder/match_compare.h"
#include "encoder/match_finder.h"

namespace encoder {

// Walks the tree from curMatch, hanging it below smaller and larger (the new
// node's two subtree links), visiting at most depth nodes; with kReport,
// writes each match longer than maxLen found on the way.
template <bool kReport, class TNodes>
CMatch* WalkTree(const TNodes& nodes, uint32_t* smaller, uint32_t* larger, const uint8_t* cur, uint32_t curMatch,
                 uint32_t depth, uint32_t lenLimit, uint32_t reportLimit, uint32_t maxLen, CMatch* out) {
  uint32_t smallerLen = 0;
  uint32_t largerLen = 0;
  for (;;) {
    uint32_t delta = 0;
    uint32_t* pair = nullptr;
    if (depth-- == 0 || !nodes.Resolve(curMatch, &delta, &pair)) {
      *smaller = 0;
      *larger = 0;
      return out;
    }
    const uint8_t* const pb = cur - delta;
    uint32_t len = std::min(smallerLen, largerLen);
    // Both children are fetched while this node is compared: the walk goes on
    // at one of them.
    nodes.Prefetch(pair[0], len);
    nodes.Prefetch(pair[1], len);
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

// Follows the chain from curMatch for at most depth nodes, writing each match
// longer than maxLen.
template <class TNodes>
CMatch* SearchChain(const TNodes& nodes, const uint8_t* cur, uint32_t curMatch, uint32_t depth, uint32_t lenLimit,
                    uint32_t reportLimit, uint32_t maxLen, CMatch* out) {
  for (; depth > 0; --depth) {
    uint32_t delta = 0;
    uint32_t* link = nullptr;
    if (!nodes.Resolve(curMatch, &delta, &link)) break;
    // The next link is read before the bytes are compared, so both loads
    // overlap, and the node and bytes after it are fetched as soon as it comes.
    const uint32_t next = *link;
    nodes.Prefetch(next, maxLen);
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

}  // namespace encoder
