// The hash heads every match finder starts from: the exact pair of bytes, and
// the 3- and 4-byte prefixes spread by a multiplication (the top bits of the
// product depend on every input bit; a 3-byte table of 2^24 heads is indexed by
// the bytes themselves). The heads below the root of a search (the pair for
// BT3/HC3, the pair and the 3-byte prefix for BT4/HC4) give the short matches
// first: each head is the newest position with its prefix, so what it matches
// it matches at the shortest distance.
#pragma once

#include <cstdint>

#include "encoder/match_compare.h"
#include "encoder/match_finder.h"

namespace encoder {

constexpr uint32_t kHashMultiplier = 0x9E3779B1u;

inline uint32_t Hash3(uint32_t word, uint32_t bits) {
  const uint32_t prefix = word & 0xFFFFFFu;
  return bits >= 24 ? prefix : (prefix * kHashMultiplier) >> (32 - bits);
}

inline uint32_t Hash4(uint32_t word, uint32_t bits) { return (word * kHashMultiplier) >> (32 - bits); }

// The tables of one finder and the position being inserted.
struct CHeadTables {
  uint32_t* hash2;
  uint32_t* hash3;
  uint32_t* hash4;
  uint32_t hash3Bits;
  uint32_t hash4Bits;
};

// The distances of the shortcut heads and the root of the search, read and
// replaced by pos.
struct CHeads {
  uint32_t delta2 = UINT32_MAX;
  uint32_t delta3 = UINT32_MAX;
  uint32_t root = 0;
};

template <uint32_t kHashBytes>
inline CHeads UpdateHeads(const CHeadTables& t, const uint8_t* cur, uint32_t pos) {
  CHeads heads;
  const uint32_t pair = Load16(cur);
  if (kHashBytes == 2) {
    heads.root = t.hash2[pair];
    t.hash2[pair] = pos;
    return heads;
  }
  const uint32_t word = Load32(cur);
  heads.delta2 = pos - t.hash2[pair];
  t.hash2[pair] = pos;
  const uint32_t h3 = Hash3(word, t.hash3Bits);
  if (kHashBytes == 3) {
    heads.root = t.hash3[h3];
  } else {
    heads.delta3 = pos - t.hash3[h3];
    const uint32_t h4 = Hash4(word, t.hash4Bits);
    heads.root = t.hash4[h4];
    t.hash4[h4] = pos;
  }
  t.hash3[h3] = pos;
  return heads;
}

// The head of the root hash of the position at p.
template <uint32_t kHashBytes>
inline uint32_t* RootHead(const CHeadTables& t, const uint8_t* p) {
  if (kHashBytes == 2) return t.hash2 + Load16(p);
  if (kHashBytes == 3) return t.hash3 + Hash3(Load32(p), t.hash3Bits);
  return t.hash4 + Hash4(Load32(p), t.hash4Bits);
}

// Writes the matches of the shortcut heads (at most two) and returns the longest
// length among them, 1 when there is none; *lastDelta is its distance plus one.
template <uint32_t kHashBytes>
inline uint32_t ShortMatches(const CHeads& heads, const uint8_t* cur, uint32_t dictionarySize, uint32_t lenLimit,
                             CMatch*& out, uint32_t* lastDelta) {
  uint32_t maxLen = 1;
  if (kHashBytes == 2) return maxLen;
  if (heads.delta2 <= dictionarySize && Load16(cur - heads.delta2) == Load16(cur)) {
    maxLen = ExtendMatch(cur - heads.delta2, cur, 2, lenLimit);
    *out++ = CMatch{maxLen, heads.delta2 - 1};
    *lastDelta = heads.delta2;
  }
  if (kHashBytes == 4 && maxLen < 3 && lenLimit >= 3 && heads.delta3 <= dictionarySize &&
      ((Load32(cur - heads.delta3) ^ Load32(cur)) & 0xFFFFFFu) == 0) {
    maxLen = ExtendMatch(cur - heads.delta3, cur, 3, lenLimit);
    *out++ = CMatch{maxLen, heads.delta3 - 1};
    *lastDelta = heads.delta3;
  }
  return maxLen;
}

}  // namespace encoder
