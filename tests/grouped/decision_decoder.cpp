/*
 * Replays one LZMA stream against bytes already in memory and records what it codes as a list of
 * decisions. Decode feeds the range decoder and calls DecodeOne until the group is covered, the
 * list is full or too little input is left. DecodeOne reads a literal or match, compares it with
 * the group, appends it and moves pos_ on. The probabilities, state and reps in model_ change with
 * each decision, so the stream must be read strictly in order, and a failed reader cannot be
 * continued.
 */
#include "decision_decoder.h"

#include <algorithm>
#include <cstring>

namespace grouped {

namespace {

// No decision takes more bytes of its stream than this.
constexpr size_t kLongestDecision = 64;

}  // namespace

CDecisionReader::CDecisionReader(const CModelShape& shape, uint32_t dictionarySize, const CGroupView& group,
                                 CDecisionList& decisions, const CDecisionLimits& limits)
    : model_(shape), dictionarySize_(dictionarySize), group_(group), decisions_(&decisions), limits_(limits) {
  decisions_->Clear();
}

EReadState CDecisionReader::Decode(const uint8_t* unread, size_t size, bool complete) {
  taken_ = 0;
  if (!started_) {
    if (!complete && size < kLongestDecision) return EReadState::kWantsMore;
    if (!rc_.Start(unread, size)) return EReadState::kFailed;
    started_ = true;
  } else {
    rc_.Resume(unread, size, 0);
  }
  bool full = false;
  // A decision cut off halfway could not be resumed, as the model has already adapted, so before
  // the last call none is begun with fewer than 64 bytes left.
  while (pos_ < group_.size && (complete || rc_.Left() >= kLongestDecision)) {
    // Checked before a decision, so a match may overshoot the byte limit: with a limit of 100 and
    // 99 bytes described, a match of 273 gives 372.
    full = ListFull();
    if (full) break;
    if (!DecodeOne()) return EReadState::kFailed;
  }
  taken_ = rc_.Position(unread);
  if (full) return EReadState::kFull;
  if (!complete) return EReadState::kWantsMore;
  // The loop ends at the group's last byte, so an end marker after it stays unread. Literals are
  // not checked for overrun one by one; this catches them.
  return pos_ == group_.size && !rc_.Overrun() ? EReadState::kDone : EReadState::kFailed;
}

void CDecisionReader::NextList(CDecisionList& decisions) {
  decisions_ = &decisions;
  decisions_->Clear();
  listStart_ = pos_;
}

// A match adds two words, so the list is full while two more would not fit.
bool CDecisionReader::ListFull() const {
  return decisions_->Words().size() + 2 > limits_.words || ListBytes() >= limits_.bytes;
}

bool CDecisionReader::DecodeOne() {
  const uint8_t* data = group_.data;
  const size_t pos = pos_;
  const uint32_t posState = model_.PosState(pos);
  uint32_t& state = model_.state;
  if (rc_.DecodeBit(&model_.p.isMatch[state][posState]) == 0) {
    if (DecodeLiteral(pos) != data[pos]) return false;
    decisions_->AddLiteral();
    state = StateAfterLiteral(state);
    pos_++;
    return true;
  }
  uint32_t length;
  uint32_t form;
  if (rc_.DecodeBit(&model_.p.isRep[state]) == 0) {
    length = DecodeLength(model_.p.matchLength, posState);
    const uint32_t distance = DecodeDistance(length);
    if (distance == kEndMarkerDistance) return false;
    // Must be asked before PushDistance, which puts the distance among the reps.
    form = IsRep(distance) ? kFormKeptDistance : kFormNewDistance;
    model_.PushDistance(distance);
    state = StateAfterMatch(state);
  } else {
    const uint32_t rep = DecodeRepIndex(posState);
    form = kFormRep0 + (rep == kShortRep ? 0 : rep);
    model_.PromoteRep(rep == kShortRep ? 0 : rep);
    if (rep == kShortRep) {
      length = 1;
      state = StateAfterShortRep(state);
    } else {
      length = DecodeLength(model_.p.repLength, posState);
      state = StateAfterRep(state);
    }
  }
  const uint32_t distance = model_.reps[0];
  // Both branches leave the distance in reps[0], stored as one less than the bytes to go back.
  if (!Repeats(pos, length, distance) || rc_.Overrun()) return false;
  decisions_->AddMatch(length, form, distance);
  pos_ += length;
  return true;
}

bool CDecisionReader::IsRep(uint32_t distance) const {
  return std::find(model_.reps, model_.reps + 4, distance) != model_.reps + 4;
}

// After the rep bit: the rep the stream names, kShortRep for the one-byte rep.
uint32_t CDecisionReader::DecodeRepIndex(uint32_t posState) {
  const uint32_t state = model_.state;
  if (rc_.DecodeBit(&model_.p.isRepG0[state]) == 0) {
    return rc_.DecodeBit(&model_.p.isRep0Long[state][posState]) == 0 ? kShortRep : 0;
  }
  if (rc_.DecodeBit(&model_.p.isRepG1[state]) == 0) return 1;
  return rc_.DecodeBit(&model_.p.isRepG2[state]) == 0 ? 2 : 3;
}

bool CDecisionReader::Repeats(size_t pos, uint32_t length, uint32_t distance) const {
  // The 64-bit sum keeps the largest distance from wrapping to 0. With pos 10 and 5 primed bytes,
  // distance 14 is the furthest allowed.
  if (length > group_.size - pos || distance >= dictionarySize_ || uint64_t{distance} + 1 > pos + group_.primed) {
    return false;
  }
  const uint8_t* here = group_.data + pos;
  // The ranges may overlap: distance 0 with length 5 checks that a byte run continues.
  return std::memcmp(here, here - distance - 1, length) == 0;
}

uint8_t CDecisionReader::DecodeLiteral(size_t pos) {
  const uint8_t* data = group_.data;
  const uint8_t prevByte = pos + group_.primed > 0 ? data[static_cast<ptrdiff_t>(pos) - 1] : 0;
  Probability* probs = model_.LiteralCoder(pos, prevByte);
  if (model_.state < kLiteralStateCount) return static_cast<uint8_t>(rc_.DecodeTree(probs, 8));
  uint32_t matchByte = data[static_cast<ptrdiff_t>(pos) - model_.reps[0] - 1];
  uint32_t symbol = 1;
  uint32_t offset = 0x100;
  // While the bits agree with the match byte, offset stays 0x100 and selects the matched tables;
  // the first difference makes it 0, leaving the plain tree at probs[symbol].
  do {
    matchByte <<= 1;
    const uint32_t matchBit = matchByte & offset;
    const uint32_t bit = rc_.DecodeBit(&probs[offset + matchBit + symbol]);
    symbol = (symbol << 1) | bit;
    offset &= bit ? matchBit : ~matchBit;
  } while (symbol < 0x100);
  return static_cast<uint8_t>(symbol);
}

uint32_t CDecisionReader::DecodeLength(CLengthModel& lengths, uint32_t posState) {
  if (rc_.DecodeBit(&lengths.choice) == 0) return kMatchMinLength + rc_.DecodeTree(lengths.low[posState], 3);
  if (rc_.DecodeBit(&lengths.choice2) == 0) {
    return kMatchMinLength + kLengthLowSymbols + rc_.DecodeTree(lengths.mid[posState], 3);
  }
  return kMatchMinLength + kLengthLowSymbols + kLengthMidSymbols + rc_.DecodeTree(lengths.high, 8);
}

uint32_t CDecisionReader::DecodeDistance(uint32_t length) {
  const uint32_t slot = rc_.DecodeTree(model_.p.distanceSlot[LengthState(length)], kDistanceSlotBits);
  if (slot < kFirstTreeSlot) return slot;
  const uint32_t footerBits = SlotFooterBits(slot);
  uint32_t distance = SlotBase(slot);
  if (slot < kFirstDirectSlot) {
    return distance + rc_.DecodeReverseTree(&model_.p.distanceFooter[FooterTreeOffset(slot)], footerBits);
  }
  // Slot 14 has base 128 and 6 footer bits: direct bits 3 and align bits 5 give 128 + 48 + 5 =
  // 181.
  distance += rc_.DecodeDirectBits(footerBits - kAlignBits) << kAlignBits;
  return distance + rc_.DecodeReverseTree(model_.p.align, kAlignBits);
}

bool DecodeDecisions(const CModelShape& shape, uint32_t dictionarySize, const CGroupView& group,
                     const uint8_t* stream, size_t streamSize, CDecisionList& decisions) {
  CDecisionReader reader(shape, dictionarySize, group, decisions);
  // With default limits and complete set, only kDone or kFailed can come back; after a failure the
  // list keeps the decisions read so far.
  return reader.Decode(stream, streamSize, true) == EReadState::kDone;
}

}  // namespace grouped
