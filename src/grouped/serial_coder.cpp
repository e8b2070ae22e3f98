#include "grouped/serial_coder.h"

#include <algorithm>
#include <cstddef>

#include "encoder/match_compare.h"

namespace grouped {

using namespace lzma;

ESerialResult CSerialCoder::Code(const CInputSpan& span, const CDecisionList& decisions, const uint8_t** end) {
  const std::vector<uint32_t>& words = decisions.Words();
  const uint8_t* here = span.data;
  // The first rep's distance is checked once here: every later one in this call
  // is a match's, checked against the span where the match starts.
  ESerialResult result = MatchByteInInput(span, here) ? ESerialResult::kCoded : ESerialResult::kBrokenContract;
  for (size_t i = 0; i < words.size() && result == ESerialResult::kCoded; i++) {
    const uint32_t word = words[i];
    if (word & kLiteralRunFlag) {
      uint32_t run = word & kLongestLiteralRun;
      if (!LiteralsInInput(span, here, run)) result = ESerialResult::kBrokenContract;
      for (; run > 0 && result == ESerialResult::kCoded; run--) {
        CodeLiteral(here++);
        if (!Drained()) result = ESerialResult::kOutputRefused;
        if (Stopped()) result = ESerialResult::kStopRequested;
      }
    } else if (i + 1 == words.size() || !Keeps(word, words[i + 1]) || !MatchInInput(span, here, word, words[i + 1])) {
      result = ESerialResult::kBrokenContract;
    } else {
      CodeMatch(here, word, words[++i]);
      here += MatchLength(word);
      if (!Drained()) result = ESerialResult::kOutputRefused;
      if (Stopped()) result = ESerialResult::kStopRequested;
    }
  }
  *end = here;
  return result;
}

ESerialResult CSerialCoder::CodeWhole(const CInputSpan& span, const CDecisionList& decisions) {
  const uint8_t* end = nullptr;
  const ESerialResult result = Code(span, decisions, &end);
  return result == ESerialResult::kCoded && end != span.end ? ESerialResult::kBrokenContract : result;
}

// The format's bounds of a match: its length and form, and a distance the
// decoder reaches.
bool CSerialCoder::Keeps(uint32_t word, uint32_t distance) const {
  const uint32_t length = MatchLength(word);
  return length >= 1 && length <= kMatchMaxLength && MatchForm(word) <= kFormRep0 + 3 &&
         distance < dictionarySize_ && distance < position_;
}

// The check against the input: the three below hold for every decision a sound
// finder and parser make. perf/decision_check measures what they cost.

// A run of literals ends inside the span.
bool CSerialCoder::LiteralsInInput(const CInputSpan& span, const uint8_t* here, uint32_t run) const {
  return run <= static_cast<size_t>(span.end - here);
}

// A literal after a match (or a one-byte match coded as a literal) is coded
// against the byte at the first rep's distance, which must be in the span.
bool CSerialCoder::MatchByteInInput(const CInputSpan& span, const uint8_t* here) const {
  return model_.state < kLiteralStateCount || static_cast<size_t>(here - span.history) > model_.reps[0];
}

// A match ends inside the span, reaches back no farther than its history, and
// repeats the bytes at its distance.
bool CSerialCoder::MatchInInput(const CInputSpan& span, const uint8_t* here, uint32_t word, uint32_t distance) const {
  const uint32_t length = MatchLength(word);
  if (length > static_cast<size_t>(span.end - here) || distance >= static_cast<size_t>(here - span.history)) {
    return false;
  }
  return encoder::ExtendMatch(here, here - distance - 1, 0, length) == length;
}

bool CSerialCoder::Drained() {
  std::vector<uint8_t>& bytes = rc_.Bytes();
  return !output_ || bytes.size() < kDrainSize || output_->Take(bytes);
}

bool CSerialCoder::Stopped() {
  if (!stopRequested_ || position_ >> 20 == polledMiB_) return false;
  polledMiB_ = position_ >> 20;
  return stopRequested_();
}

void CSerialCoder::Finish(bool endMarker) {
  if (endMarker) {
    const uint32_t posState = model_.PosState(position_);
    rc_.EncodeBit(&model_.p.isMatch[model_.state][posState], 1);
    rc_.EncodeBit(&model_.p.isRep[model_.state], 0);
    rc_.EncodeLength(model_.p.matchLength, kMatchMinLength, posState);
    CodeDistance(kEndMarkerDistance, kMatchMinLength);
  }
  rc_.Finish();
}

void CSerialCoder::CodeLiteral(const uint8_t* here) {
  const uint8_t prevByte = position_ > 0 ? here[-1] : 0;
  uint32_t& state = model_.state;
  rc_.EncodeBit(&model_.p.isMatch[state][model_.PosState(position_)], 0);
  Probability* probs = model_.LiteralCoder(position_, prevByte);
  const uint32_t byte = *here;
  if (state < kLiteralStateCount) {
    rc_.EncodeTree(probs, 8, byte);
  } else {
    const uint32_t matchByte = here[-static_cast<ptrdiff_t>(model_.reps[0]) - 1];
    WalkMatchedLiteral(byte, matchByte, [&](uint32_t index, uint32_t bit) { rc_.EncodeBit(&probs[index], bit); });
  }
  state = StateAfterLiteral(state);
  position_++;
}

// The rep to code a match of the group's form as, or kCodedAsDistance.
uint32_t CSerialCoder::RepFor(uint32_t form, uint32_t distance) const {
  if (form == kFormKeptDistance) return kCodedAsDistance;
  const uint32_t* reps = model_.reps;
  if (form >= kFormRep0 && reps[form - kFormRep0] == distance) return form - kFormRep0;
  // No rep with the distance: std::find gives 4, which is kCodedAsDistance.
  static_assert(kCodedAsDistance == 4, "one past the four reps");
  return static_cast<uint32_t>(std::find(reps, reps + 4, distance) - reps);
}

void CSerialCoder::CodeMatch(const uint8_t* here, uint32_t word, uint32_t distance) {
  const uint32_t length = MatchLength(word);
  if (length == 1 && distance != model_.reps[0]) {
    CodeLiteral(here);
    return;
  }
  uint32_t& state = model_.state;
  const uint32_t posState = model_.PosState(position_);
  const uint32_t rep = length == 1 ? 0 : RepFor(MatchForm(word), distance);
  rc_.EncodeBit(&model_.p.isMatch[state][posState], 1);
  if (rep == kCodedAsDistance) {
    rc_.EncodeBit(&model_.p.isRep[state], 0);
    rc_.EncodeLength(model_.p.matchLength, length, posState);
    CodeDistance(distance, length);
    model_.PushDistance(distance);
    state = StateAfterMatch(state);
  } else {
    rc_.EncodeBit(&model_.p.isRep[state], 1);
    rc_.EncodeBit(&model_.p.isRepG0[state], rep != 0);
    if (rep == 0) {
      rc_.EncodeBit(&model_.p.isRep0Long[state][posState], length != 1);
    } else {
      rc_.EncodeBit(&model_.p.isRepG1[state], rep != 1);
      if (rep != 1) rc_.EncodeBit(&model_.p.isRepG2[state], rep != 2);
      model_.PromoteRep(rep);
    }
    if (length == 1) {
      state = StateAfterShortRep(state);
    } else {
      rc_.EncodeLength(model_.p.repLength, length, posState);
      state = StateAfterRep(state);
    }
  }
  position_ += length;
}

void CSerialCoder::CodeDistance(uint32_t distance, uint32_t length) {
  const uint32_t slot = DistanceSlot(distance);
  rc_.EncodeTree(model_.p.distanceSlot[LengthState(length)], kDistanceSlotBits, slot);
  if (slot < kFirstTreeSlot) return;
  const uint32_t footerBits = SlotFooterBits(slot);
  const uint32_t reduced = distance - SlotBase(slot);
  if (slot < kFirstDirectSlot) {
    rc_.EncodeReverseTree(&model_.p.distanceFooter[FooterTreeOffset(slot)], footerBits, reduced);
    return;
  }
  rc_.EncodeDirectBits(reduced >> kAlignBits, footerBits - kAlignBits);
  rc_.EncodeReverseTree(model_.p.align, kAlignBits, reduced & ((1u << kAlignBits) - 1));
}

}  // namespace grouped
