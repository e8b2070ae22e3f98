// The prices the parsers weigh their choices with, read from the model the
// decisions are coded with: the bits of the state machine and the literals at
// once, the lengths and distances from tables that are brought up to the model
// after every so many matches (each table on its own count, since a refresh of
// the distance table costs more than one of the lengths).
#pragma once

#include <cstdint>

#include "lzma/decisions.h"
#include "lzma/lzma_model.h"
#include "lzma/price_tables.h"

namespace encoder {

class CDecisionPrices {
 public:
  // model is read, never changed: it must be the one the decisions are coded with.
  CDecisionPrices(const lzma::CLzmaModel& model, uint32_t posBits, uint32_t dictionarySize);

  // Counts the matches of decisions, which have been coded since the last call,
  // and refreshes every table whose count has run out.
  void NoteCoded(const lzma::CDecisionList& decisions);

  uint32_t IsMatch0(uint32_t state, uint32_t posState) const {
    return lzma::Bit0Price(model_.p.isMatch[state][posState]);
  }
  uint32_t IsMatch1(uint32_t state, uint32_t posState) const {
    return lzma::Bit1Price(model_.p.isMatch[state][posState]);
  }
  // A literal with its isMatch bit; matchByte counts after a match or rep only.
  uint32_t Literal(uint64_t position, uint8_t prevByte, uint32_t state, uint32_t posState, uint8_t byte,
                   uint8_t matchByte) const {
    const lzma::Probability* probs = model_.LiteralCoder(position, prevByte);
    return IsMatch0(state, posState) + (state < lzma::kLiteralStateCount ? lzma::LiteralPrice(probs, byte)
                                                                         : lzma::MatchedLiteralPrice(probs, byte, matchByte));
  }
  // A new distance without its length and distance.
  uint32_t MatchStart(uint32_t state, uint32_t posState) const {
    return IsMatch1(state, posState) + lzma::Bit0Price(model_.p.isRep[state]);
  }
  uint32_t MatchLength(uint32_t length, uint32_t posState) const { return matchLengths_.Price(length, posState); }
  uint32_t Distance(uint32_t distance, uint32_t length) const {
    return distances_.Price(distance, lzma::LengthState(length));
  }
  // A rep without its length.
  uint32_t RepStart(uint32_t rep, uint32_t state, uint32_t posState) const {
    return IsMatch1(state, posState) + lzma::RepChoicePrice(model_.p, rep, state, posState);
  }
  uint32_t RepLength(uint32_t length, uint32_t posState) const { return repLengths_.Price(length, posState); }
  uint32_t ShortRep(uint32_t state, uint32_t posState) const {
    return IsMatch1(state, posState) + lzma::ShortRepPrice(model_.p, state, posState);
  }

 private:
  // Matches of each kind between two refreshes of their table.
  static constexpr int32_t kLengthRefreshInterval = 32;
  static constexpr int32_t kDistanceRefreshInterval = 64;
  static constexpr int32_t kAlignRefreshInterval = 16;

  const lzma::CLzmaModel& model_;
  uint32_t posStates_;
  uint32_t distanceSlots_;
  lzma::CLengthPrices matchLengths_;
  lzma::CLengthPrices repLengths_;
  lzma::CDistancePrices distances_;
  int32_t matchesLeft_ = kLengthRefreshInterval;
  int32_t repsLeft_ = kLengthRefreshInterval;
  int32_t distancesLeft_ = kDistanceRefreshInterval;
  int32_t alignsLeft_ = kAlignRefreshInterval;
};

}  // namespace encoder
