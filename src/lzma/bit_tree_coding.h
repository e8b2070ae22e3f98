// The symbols the format codes as several bits (bit trees, reverse bit trees and
// match lengths), written once for every coder of bits: the range encoder, and
// the walk that only moves the probabilities as coding would. TBits derives from
// CBitTreeCoding<TBits> and provides EncodeBit(Probability*, uint32_t bit).
#pragma once

#include <cstdint>

#include "lzma/lzma_model.h"

namespace lzma {

template <class TBits>
class CBitTreeCoding {
 public:
  // symbol (of bits bits) through the tree at probs, highest bit first.
  void EncodeTree(Probability* probs, uint32_t bits, uint32_t symbol) {
    uint32_t node = 1;
    while (bits-- > 0) {
      const uint32_t bit = (symbol >> bits) & 1;
      Bits().EncodeBit(&probs[node], bit);
      node = (node << 1) | bit;
    }
  }
  // The same, lowest bit first.
  void EncodeReverseTree(Probability* probs, uint32_t bits, uint32_t symbol) {
    uint32_t node = 1;
    while (bits-- > 0) {
      const uint32_t bit = symbol & 1;
      symbol >>= 1;
      Bits().EncodeBit(&probs[node], bit);
      node = (node << 1) | bit;
    }
  }

  // A match or rep length (kMatchMinLength up) through its length model. Inlined
  // by force: called out of line, it costs the one-stream encoder's fast mode
  // 0.4 % more instructions (callgrind, perf/encoder_gate's -a0 row).
  [[gnu::always_inline]] void EncodeLength(CLengthModel& lengths, uint32_t length, uint32_t posState) {
    uint32_t symbol = length - kMatchMinLength;
    if (symbol < kLengthLowSymbols) {
      Bits().EncodeBit(&lengths.choice, 0);
      EncodeTree(lengths.low[posState], 3, symbol);
      return;
    }
    Bits().EncodeBit(&lengths.choice, 1);
    symbol -= kLengthLowSymbols;
    if (symbol < kLengthMidSymbols) {
      Bits().EncodeBit(&lengths.choice2, 0);
      EncodeTree(lengths.mid[posState], 3, symbol);
      return;
    }
    Bits().EncodeBit(&lengths.choice2, 1);
    EncodeTree(lengths.high, 8, symbol - kLengthMidSymbols);
  }

 private:
  TBits& Bits() { return static_cast<TBits&>(*this); }
};

}  // namespace lzma
