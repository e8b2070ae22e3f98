/*
 * Fills the price tables from the model at construction, so prices exist before anything is coded.
 * NoteCoded walks a list of coded decisions and lowers a countdown for each table they used.
 * Tables whose countdown ran out are then read from the model again.
 */
#include "encoder/decision_prices.h"

#include <cstddef>
#include <vector>

namespace encoder {

CDecisionPrices::CDecisionPrices(const lzma::CLzmaModel& model, uint32_t posBits, uint32_t dictionarySize)
    : model_(model), posStates_(1u << posBits), distanceSlots_(lzma::DistanceSlotCount(dictionarySize)) {
  matchLengths_.Refresh(model_.p.matchLength, posStates_);
  repLengths_.Refresh(model_.p.repLength, posStates_);
  distances_.Refresh(model_.p, distanceSlots_);
  distances_.RefreshAlign(model_.p);
}

void CDecisionPrices::NoteCoded(const lzma::CDecisionList& decisions) {
  const std::vector<uint32_t>& words = decisions.Words();
  for (size_t i = 0; i < words.size(); i++) {
    const uint32_t word = words[i];
    if (word & lzma::kLiteralRunFlag) continue;
    // A match takes two words; consuming the second here keeps the loop from reading a distance as
    // a decision.
    const uint32_t distance = words[++i];
    if (lzma::MatchForm(word) < lzma::kFormRep0) {
      matchesLeft_--;
      distancesLeft_--;
      if (distance >= lzma::CDistancePrices::kFullDistances) alignsLeft_--;
    } else if (lzma::MatchLength(word) > 1) {
      repsLeft_--;
    }
  }
  // Tested after the whole list, so a count can drop below zero: 40 matches from a count of 32
  // leave -8 and cost one refresh.
  if (matchesLeft_ <= 0) {
    matchLengths_.Refresh(model_.p.matchLength, posStates_);
    matchesLeft_ = kLengthRefreshInterval;
  }
  if (repsLeft_ <= 0) {
    repLengths_.Refresh(model_.p.repLength, posStates_);
    repsLeft_ = kLengthRefreshInterval;
  }
  if (distancesLeft_ <= 0) {
    distances_.Refresh(model_.p, distanceSlots_);
    distancesLeft_ = kDistanceRefreshInterval;
  }
  if (alignsLeft_ <= 0) {
    distances_.RefreshAlign(model_.p);
    alignsLeft_ = kAlignRefreshInterval;
  }
}

}  // namespace encoder
