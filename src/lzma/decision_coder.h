// The coding of decisions into a model, written once for the two coders of the
// program that follow a stream's decisions: the serial coder, whose bits go to
// the range encoder, and the model walk, whose bits only move the probabilities
// (TBits: a CBitTreeCoding that also provides EncodeDirectBits). Both therefore
// leave exactly the same state, reps and probabilities after the same decisions.
//
// A decision is coded in the form its list gives where the reps allow it: a
// match whose distance is one of the current four reps becomes that rep (unless
// the list kept a plain distance although it had it as a rep), a rep the model
// lacks a plain match, and a one-byte rep at any distance but the first rep the
// literal it stands for. Nothing here checks a decision against the input: the
// caller has done so, or follows decisions already checked.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "lzma/decisions.h"
#include "lzma/lzma_model.h"

namespace lzma {

template <class TBits>
class CDecisionCoder {
 public:
  // position: the stream position of the first byte coded.
  CDecisionCoder(const CModelShape& shape, uint64_t position) : model_(shape), position_(position) {}

  // The literal at here, coded from the byte itself (and, after a match, the byte
  // at the first rep's distance before it).
  void CodeLiteral(const uint8_t* here);
  // The match of word (length and form) at distance, starting at here.
  void CodeMatch(const uint8_t* here, uint32_t word, uint32_t distance);
  // The end marker at the current position; the position does not move.
  void CodeEndMarker();

  const CLzmaModel& Model() const { return model_; }
  uint64_t Position() const { return position_; }
  TBits& Bits() { return bits_; }

 private:
  // What RepFor gives for a match coded with its distance.
  static constexpr uint32_t kCodedAsDistance = 4;

  uint32_t RepFor(uint32_t form, uint32_t distance) const;
  void CodeDistance(uint32_t distance, uint32_t length);

  CLzmaModel model_;
  TBits bits_;
  uint64_t position_;
};

template <class TBits>
void CDecisionCoder<TBits>::CodeLiteral(const uint8_t* here) {
  const uint8_t prevByte = position_ > 0 ? here[-1] : 0;
  uint32_t& state = model_.state;
  bits_.EncodeBit(&model_.p.isMatch[state][model_.PosState(position_)], 0);
  Probability* probs = model_.LiteralCoder(position_, prevByte);
  const uint32_t byte = *here;
  if (state < kLiteralStateCount) {
    bits_.EncodeTree(probs, 8, byte);
  } else {
    const uint32_t matchByte = here[-static_cast<ptrdiff_t>(model_.reps[0]) - 1];
    WalkMatchedLiteral(byte, matchByte, [&](uint32_t index, uint32_t bit) { bits_.EncodeBit(&probs[index], bit); });
  }
  state = StateAfterLiteral(state);
  position_++;
}

// The rep to code a match of the list's form as, or kCodedAsDistance.
template <class TBits>
uint32_t CDecisionCoder<TBits>::RepFor(uint32_t form, uint32_t distance) const {
  if (form == kFormKeptDistance) return kCodedAsDistance;
  const uint32_t* reps = model_.reps;
  if (form >= kFormRep0 && reps[form - kFormRep0] == distance) return form - kFormRep0;
  // No rep with the distance: std::find gives 4, which is kCodedAsDistance.
  static_assert(kCodedAsDistance == 4, "one past the four reps");
  return static_cast<uint32_t>(std::find(reps, reps + 4, distance) - reps);
}

template <class TBits>
void CDecisionCoder<TBits>::CodeMatch(const uint8_t* here, uint32_t word, uint32_t distance) {
  const uint32_t length = MatchLength(word);
  if (length == 1 && distance != model_.reps[0]) {
    CodeLiteral(here);
    return;
  }
  uint32_t& state = model_.state;
  const uint32_t posState = model_.PosState(position_);
  const uint32_t rep = length == 1 ? 0 : RepFor(MatchForm(word), distance);
  bits_.EncodeBit(&model_.p.isMatch[state][posState], 1);
  if (rep == kCodedAsDistance) {
    bits_.EncodeBit(&model_.p.isRep[state], 0);
    bits_.EncodeLength(model_.p.matchLength, length, posState);
    CodeDistance(distance, length);
    model_.PushDistance(distance);
    state = StateAfterMatch(state);
  } else {
    bits_.EncodeBit(&model_.p.isRep[state], 1);
    bits_.EncodeBit(&model_.p.isRepG0[state], rep != 0);
    if (rep == 0) {
      bits_.EncodeBit(&model_.p.isRep0Long[state][posState], length != 1);
    } else {
      bits_.EncodeBit(&model_.p.isRepG1[state], rep != 1);
      if (rep != 1) bits_.EncodeBit(&model_.p.isRepG2[state], rep != 2);
      model_.PromoteRep(rep);
    }
    if (length == 1) {
      state = StateAfterShortRep(state);
    } else {
      bits_.EncodeLength(model_.p.repLength, length, posState);
      state = StateAfterRep(state);
    }
  }
  position_ += length;
}

template <class TBits>
void CDecisionCoder<TBits>::CodeEndMarker() {
  const uint32_t posState = model_.PosState(position_);
  bits_.EncodeBit(&model_.p.isMatch[model_.state][posState], 1);
  bits_.EncodeBit(&model_.p.isRep[model_.state], 0);
  bits_.EncodeLength(model_.p.matchLength, kMatchMinLength, posState);
  CodeDistance(kEndMarkerDistance, kMatchMinLength);
}

template <class TBits>
void CDecisionCoder<TBits>::CodeDistance(uint32_t distance, uint32_t length) {
  const uint32_t slot = DistanceSlot(distance);
  bits_.EncodeTree(model_.p.distanceSlot[LengthState(length)], kDistanceSlotBits, slot);
  if (slot < kFirstTreeSlot) return;
  const uint32_t footerBits = SlotFooterBits(slot);
  const uint32_t reduced = distance - SlotBase(slot);
  if (slot < kFirstDirectSlot) {
    bits_.EncodeReverseTree(&model_.p.distanceFooter[FooterTreeOffset(slot)], footerBits, reduced);
    return;
  }
  bits_.EncodeDirectBits(reduced >> kAlignBits, footerBits - kAlignBits);
  bits_.EncodeReverseTree(model_.p.align, kAlignBits, reduced & ((1u << kAlignBits) - 1));
}

}  // namespace lzma
