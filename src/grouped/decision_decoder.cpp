/*
 * Replays a group's LZMA stream one decision at a time, comparing the outcome with the known bytes
 * and appending it to the caller's list. Run reads the flag bits that tell literals, new matches
 * and reps apart, and the helpers decode the details. They all share the range decoder and the
 * model's state, reps and probabilities, so bits must be read and the model updated in exactly the
 * order the encoder used. A single mismatch ends the run.
 */
#include "grouped/decision_decoder.h"

#include <algorithm>
#include <cstring>

#include "grouped/range_decoder.h"

namespace grouped {

namespace {

// Good for one Run: the model adapts as it decodes and is not reset.
class CGroupDecoder {
 public:
  CGroupDecoder(const CModelShape& shape, const CGroupView& group) : model_(shape), group_(group) {}

  bool Run(const uint8_t* stream, size_t streamSize, CDecisionList& decisions) {
    if (!rc_.Start(stream, streamSize)) return false;
    const uint8_t* data = group_.data;
    size_t pos = 0;
    while (pos < group_.size) {
      const uint32_t posState = model_.PosState(pos);
      // A reference, so the assignments below change the model; DecodeLiteral must run before the
      // state moves on.
      uint32_t& state = model_.state;
      if (rc_.DecodeBit(&model_.p.isMatch[state][posState]) == 0) {
        if (DecodeLiteral(pos) != data[pos]) return false;
        decisions.AddLiteral();
        state = StateAfterLiteral(state);
        pos++;
        continue;
      }
      uint32_t length;
      uint32_t form;
      if (rc_.DecodeBit(&model_.p.isRep[state]) == 0) {
        length = DecodeLength(model_.p.matchLength, posState);
        const uint32_t distance = DecodeDistance(length);
        if (distance == kEndMarkerDistance) return false;
        // IsRep has to look before PushDistance puts this distance among the reps, or every match
        // would count as kept.
        form = IsRep(distance) ? kFormKeptDistance : kFormNewDistance;
        model_.PushDistance(distance);
        state = StateAfterMatch(state);
      } else {
        const uint32_t rep = DecodeRepIndex(posState);
        // The one-byte rep also repeats rep 0, so it shares that form and differs by its length of
        // 1.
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
      // Both branches have left this match's distance in front. It is stored less one: 0 means the
      // byte just before.
      const uint32_t distance = model_.reps[0];
      if (!Repeats(pos, length, distance) || rc_.Overrun()) return false;
      decisions.AddMatch(length, form, distance);
      pos += length;
    }
    // Catches a stream that ran out during literals after the last match.
    return !rc_.Overrun();
  }

 private:
  static constexpr uint32_t kShortRep = 4;

  bool IsRep(uint32_t distance) const {
    return std::find(model_.reps, model_.reps + 4, distance) != model_.reps + 4;
  }

  // After the rep bit: the rep the stream names, kShortRep for the one-byte rep.
  uint32_t DecodeRepIndex(uint32_t posState) {
    // The bits read as 00 short rep, 01 rep 0, 10 rep 1, 110 rep 2 and 111 rep 3.
    const uint32_t state = model_.state;
    if (rc_.DecodeBit(&model_.p.isRepG0[state]) == 0) {
      return rc_.DecodeBit(&model_.p.isRep0Long[state][posState]) == 0 ? kShortRep : 0;
    }
    if (rc_.DecodeBit(&model_.p.isRepG1[state]) == 0) return 1;
    return rc_.DecodeBit(&model_.p.isRepG2[state]) == 0 ? 2 : 3;
  }

  bool Repeats(size_t pos, uint32_t length, uint32_t distance) const {
    // Bounds come before the comparison. At pos 10 without preset bytes, distance 9 reaches
    // data[0] and 10 is refused; the 64-bit sum keeps the largest distance from wrapping to 0.
    if (length > group_.size - pos || uint64_t{distance} + 1 > pos + group_.presetSize) return false;
    const uint8_t* here = group_.data + pos;
    return std::memcmp(here, here - distance - 1, length) == 0;
  }

  uint8_t DecodeLiteral(size_t pos) {
    const uint8_t* data = group_.data;
    // The previous byte may be a preset byte, hence the signed index; with no history at all it
    // counts as 0.
    const uint8_t prevByte = pos + group_.presetSize > 0 ? data[static_cast<ptrdiff_t>(pos) - 1] : 0;
    Probability* probs = model_.LiteralCoder(pos, prevByte);
    if (model_.state < kLiteralStateCount) return static_cast<uint8_t>(rc_.DecodeTree(probs, 8));
    // This state follows a match, whose distance Repeats has already checked, so the index stays
    // within the data.
    uint32_t matchByte = data[static_cast<ptrdiff_t>(pos) - model_.reps[0] - 1];
    uint32_t symbol = 1;
    uint32_t offset = 0x100;
    do {
      matchByte <<= 1;
      const uint32_t matchBit = matchByte & offset;
      // While the decoded bits agree with the match byte, offset stays 0x100 and its next bit
      // picks the probabilities; after the first difference it is 0 and the plain tree is used.
      // Match byte 0xA5 starts at index 0x201.
      const uint32_t bit = rc_.DecodeBit(&probs[offset + matchBit + symbol]);
      symbol = (symbol << 1) | bit;
      offset &= bit ? matchBit : ~matchBit;
    } while (symbol < 0x100);
    return static_cast<uint8_t>(symbol);
  }

  uint32_t DecodeLength(CLengthModel& lengths, uint32_t posState) {
    // The three ranges follow each other: 2 to 9, 10 to 17 and 18 to 273. A mid symbol of 5 gives
    // 2 + 8 + 5 = 15.
    if (rc_.DecodeBit(&lengths.choice) == 0) return kMatchMinLength + rc_.DecodeTree(lengths.low[posState], 3);
    if (rc_.DecodeBit(&lengths.choice2) == 0) {
      return kMatchMinLength + kLengthLowSymbols + rc_.DecodeTree(lengths.mid[posState], 3);
    }
    return kMatchMinLength + kLengthLowSymbols + kLengthMidSymbols + rc_.DecodeTree(lengths.high, 8);
  }

  uint32_t DecodeDistance(uint32_t length) {
    const uint32_t slot = rc_.DecodeTree(model_.p.distanceSlot[LengthState(length)], kDistanceSlotBits);
    if (slot < kFirstTreeSlot) return slot;
    const uint32_t footerBits = SlotFooterBits(slot);
    uint32_t distance = SlotBase(slot);
    if (slot < kFirstDirectSlot) {
      return distance + rc_.DecodeReverseTree(&model_.p.distanceFooter[FooterTreeOffset(slot)], footerBits);
    }
    // High footer bits come unmodelled, the low four from the align tree: slot 14 has base 128, so
    // direct bits 3 and align 5 give 128 + 48 + 5 = 181.
    distance += rc_.DecodeDirectBits(footerBits - kAlignBits) << kAlignBits;
    return distance + rc_.DecodeReverseTree(model_.p.align, kAlignBits);
  }

  CLzmaModel model_;
  // Holds a pointer to the group's bytes, which must outlive the decoder.
  CGroupView group_;
  CRangeDecoder rc_;
};

}  // namespace

// On failure the list keeps the decisions read before the mismatch.
bool DecodeDecisions(const CModelShape& shape, const CGroupView& group, const uint8_t* stream, size_t streamSize,
                     CDecisionList& decisions) {
  decisions.Clear();
  CGroupDecoder decoder(shape, group);
  return decoder.Run(stream, streamSize, decisions);
}

}  // namespace grouped
