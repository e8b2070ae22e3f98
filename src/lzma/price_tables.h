// What coding a symbol would cost under the model as it stands, for the parsers
// that choose between literals, matches and reps: the price of one bit is
// -log2 of its probability in 64ths of a bit, read from a table; tree,
// literal and rep prices are sums of those. Length and distance prices change
// slowly with the model and cost too much to sum at every position, so they live
// in tables the encoder refreshes from the model every so many decisions.
#pragma once

#include <cstdint>

#include "lzma/lzma_model.h"

namespace lzma {

constexpr uint32_t kPriceFractionBits = 6;  // prices count 64ths of a bit
constexpr uint32_t kInfinitePrice = 1u << 30;
constexpr uint32_t kPriceTableBits = 9;  // probabilities are looked up by their top nine bits

struct CBitPriceTable {
  uint32_t entries[1u << kPriceTableBits];
};
extern const CBitPriceTable kBitPrices;

// The price of coding bit under probability (the chance of a 0, in 11-bit fixed point).
inline uint32_t BitPrice(Probability probability, uint32_t bit) {
  const uint32_t chance = bit ? (1u << kProbabilityBits) - probability : probability;
  return kBitPrices.entries[chance >> (kProbabilityBits - kPriceTableBits)];
}
inline uint32_t Bit0Price(Probability probability) { return BitPrice(probability, 0); }
inline uint32_t Bit1Price(Probability probability) { return BitPrice(probability, 1); }
inline uint32_t DirectBitsPrice(uint32_t count) { return count << kPriceFractionBits; }

// symbol of bits bits through the tree at probs, highest bit first.
uint32_t TreePrice(const Probability* probs, uint32_t bits, uint32_t symbol);
// The same, lowest bit first.
uint32_t ReverseTreePrice(const Probability* probs, uint32_t bits, uint32_t symbol);

// A literal coded alone (after a literal) and coded against the byte at the first
// rep distance (after a match or rep): probs is the literal coder of its context.
uint32_t LiteralPrice(const Probability* probs, uint32_t byte);
uint32_t MatchedLiteralPrice(const Probability* probs, uint32_t byte, uint32_t matchByte);

// The part of a rep match's price that depends on which rep it is and, for rep 0,
// that it is longer than one byte; the short rep is rep 0 of one byte. Both leave
// out the isMatch bit and the length.
inline uint32_t RepChoicePrice(const CModelProbabilities& p, uint32_t rep, uint32_t state, uint32_t posState) {
  uint32_t price = Bit1Price(p.isRep[state]);
  if (rep == 0) return price + Bit0Price(p.isRepG0[state]) + Bit1Price(p.isRep0Long[state][posState]);
  price += Bit1Price(p.isRepG0[state]);
  if (rep == 1) return price + Bit0Price(p.isRepG1[state]);
  return price + Bit1Price(p.isRepG1[state]) + BitPrice(p.isRepG2[state], rep - 2);
}
inline uint32_t ShortRepPrice(const CModelProbabilities& p, uint32_t state, uint32_t posState) {
  return Bit1Price(p.isRep[state]) + Bit0Price(p.isRepG0[state]) + Bit0Price(p.isRep0Long[state][posState]);
}

// Every length 2 to 273 for every pos state of one length coder.
class CLengthPrices {
 public:
  void Refresh(const CLengthModel& lengths, uint32_t posStates);
  uint32_t Price(uint32_t length, uint32_t posState) const { return prices_[posState][length - kMatchMinLength]; }

 private:
  uint32_t prices_[kMaxPosStates][kMatchMaxLength - kMatchMinLength + 1];
};

// The distance of a new match for each length state: the slot and the footer for
// the distances below 128 in one table, the slot with its direct bits and the
// aligned tail for the others. The aligned tail changes faster than the rest and
// has a refresh of its own.
class CDistancePrices {
 public:
  static constexpr uint32_t kFullDistances = 1u << (kFirstDirectSlot / 2);

  // slots: how many distance slots the dictionary can use.
  void Refresh(const CModelProbabilities& p, uint32_t slots);
  void RefreshAlign(const CModelProbabilities& p);

  uint32_t Price(uint32_t distance, uint32_t lengthState) const {
    if (distance < kFullDistances) return full_[lengthState][distance];
    return slots_[lengthState][DistanceSlot(distance)] + align_[distance & ((1u << kAlignBits) - 1)];
  }

 private:
  uint32_t slots_[kLengthStates][1u << kDistanceSlotBits];
  uint32_t full_[kLengthStates][kFullDistances];
  uint32_t align_[1u << kAlignBits];
};

// The number of distance slots a dictionary of dictionarySize bytes can reach.
uint32_t DistanceSlotCount(uint32_t dictionarySize);

}  // namespace lzma
