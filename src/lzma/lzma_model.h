// The adaptive model of an LZMA stream, shared by the decoder of decisions and the
// serial coder: the probabilities of every context, the twelve-value state machine
// that remembers what the last decisions were, the four rep distances, and the
// bit-tree shapes the format codes its symbols with. Both coders walk the model
// the same way; only the direction of each bit differs.
#pragma once

#include <cstdint>
#include <vector>

namespace lzma {

using Probability = uint16_t;

constexpr uint32_t kProbabilityBits = 11;
constexpr Probability kProbabilityHalf = 1u << (kProbabilityBits - 1);
constexpr uint32_t kAdaptShift = 5;

// The probability of a 0 after a 0 or a 1 was coded under it: moved a little toward that bit.
inline Probability AdaptedAfter0(Probability probability) {
  return static_cast<Probability>(probability + (((1u << kProbabilityBits) - probability) >> kAdaptShift));
}
inline Probability AdaptedAfter1(Probability probability) {
  return static_cast<Probability>(probability - (probability >> kAdaptShift));
}

constexpr uint32_t kStateCount = 12;
constexpr uint32_t kLiteralStateCount = 7;  // states below this last coded a literal
constexpr uint32_t kMaxPosStates = 16;
constexpr uint32_t kMatchMinLength = 2;
constexpr uint32_t kMatchMaxLength = 273;
constexpr uint32_t kLengthLowSymbols = 8;
constexpr uint32_t kLengthMidSymbols = 8;
constexpr uint32_t kLengthHighSymbols = 256;
constexpr uint32_t kLengthStates = 4;      // distance-slot contexts by match length
constexpr uint32_t kDistanceSlotBits = 6;
constexpr uint32_t kFirstTreeSlot = 4;     // slots below code their distance alone
constexpr uint32_t kFirstDirectSlot = 14;  // slots from here code direct bits and an aligned tail
constexpr uint32_t kAlignBits = 4;
constexpr uint32_t kLiteralCoderSize = 0x300;
// The distance the end marker codes (zero-based, as every distance here).
constexpr uint32_t kEndMarkerDistance = 0xFFFFFFFF;

struct CModelShape {
  uint32_t lc = 3;
  uint32_t lp = 0;
  uint32_t pb = 2;
};

inline uint32_t StateAfterLiteral(uint32_t state) { return state < 4 ? 0 : state < 10 ? state - 3 : state - 6; }
inline uint32_t StateAfterMatch(uint32_t state) { return state < kLiteralStateCount ? 7 : 10; }
inline uint32_t StateAfterRep(uint32_t state) { return state < kLiteralStateCount ? 8 : 11; }
inline uint32_t StateAfterShortRep(uint32_t state) { return state < kLiteralStateCount ? 9 : 11; }

inline uint32_t LengthState(uint32_t length) {
  return length - kMatchMinLength < kLengthStates ? length - kMatchMinLength : kLengthStates - 1;
}

// The slot of a zero-based distance: its two top bits and its bit count.
inline uint32_t DistanceSlot(uint32_t distance) {
  if (distance < kFirstTreeSlot) return distance;
  const uint32_t top = 31 - static_cast<uint32_t>(__builtin_clz(distance));
  return 2 * top + ((distance >> (top - 1)) & 1);
}
inline uint32_t SlotFooterBits(uint32_t slot) { return (slot >> 1) - 1; }
inline uint32_t SlotBase(uint32_t slot) { return (2 | (slot & 1)) << SlotFooterBits(slot); }

// The bits of a literal coded after a match, against the byte at the first rep
// distance: visit(index, bit) for each bit, highest first, with the index of its
// probability in the literal coder. While the bits agree with the match byte's,
// they have probabilities of their own; after the first that differs, the plain ones.
template <class Visit>
inline void WalkMatchedLiteral(uint32_t byte, uint32_t matchByte, Visit&& visit) {
  uint32_t symbol = 1;
  uint32_t offset = 0x100;
  for (int i = 7; i >= 0; i--) {
    matchByte <<= 1;
    const uint32_t matchBit = matchByte & offset;
    const uint32_t bit = (byte >> i) & 1;
    visit(offset + matchBit + symbol, bit);
    symbol = (symbol << 1) | bit;
    offset &= bit ? matchBit : ~matchBit;
  }
}

struct CLengthModel {
  Probability choice;
  Probability choice2;
  Probability low[kMaxPosStates][kLengthLowSymbols];
  Probability mid[kMaxPosStates][kLengthMidSymbols];
  Probability high[kLengthHighSymbols];
};

// Every probability of one stream, all at one half when a stream starts.
struct CModelProbabilities {
  Probability isMatch[kStateCount][kMaxPosStates];
  Probability isRep[kStateCount];
  Probability isRepG0[kStateCount];
  Probability isRepG1[kStateCount];
  Probability isRepG2[kStateCount];
  Probability isRep0Long[kStateCount][kMaxPosStates];
  Probability distanceSlot[kLengthStates][1 << kDistanceSlotBits];
  // The reverse trees of slots 4 to 13, one after the other: a tree of n bits
  // uses entries 1 to 2^n - 1 from its offset, so entry 0 is never used.
  Probability distanceFooter[(1 << (kFirstDirectSlot / 2)) - kFirstDirectSlot + 1];
  Probability align[1 << kAlignBits];
  CLengthModel matchLength;
  CLengthModel repLength;
};

// Where slot's reverse tree starts in distanceFooter.
inline uint32_t FooterTreeOffset(uint32_t slot) { return SlotBase(slot) - slot; }

// The model of one stream: probabilities, literal coders, state and rep distances.
class CLzmaModel {
 public:
  explicit CLzmaModel(const CModelShape& shape);
  void Reset();

  uint32_t PosState(uint64_t position) const { return static_cast<uint32_t>(position) & posMask_; }
  // The literal coder for the byte at position after prevByte.
  Probability* LiteralCoder(uint64_t position, uint8_t prevByte) {
    return &literals_[LiteralCoderIndex(position, prevByte) * kLiteralCoderSize];
  }
  const Probability* LiteralCoder(uint64_t position, uint8_t prevByte) const {
    return &literals_[LiteralCoderIndex(position, prevByte) * kLiteralCoderSize];
  }

  CModelProbabilities p;
  uint32_t state = 0;
  uint32_t reps[4] = {0, 0, 0, 0};

  // Moves rep index to the front, the ones before it one place back.
  void PromoteRep(uint32_t index) {
    const uint32_t distance = reps[index];
    for (uint32_t i = index; i > 0; i--) reps[i] = reps[i - 1];
    reps[0] = distance;
  }
  void PushDistance(uint32_t distance) {
    reps[3] = reps[2];
    reps[2] = reps[1];
    reps[1] = reps[0];
    reps[0] = distance;
  }

 private:
  uint32_t LiteralCoderIndex(uint64_t position, uint8_t prevByte) const {
    return ((static_cast<uint32_t>(position) & literalPosMask_) << lc_) + (prevByte >> (8 - lc_));
  }

  uint32_t lc_;
  uint32_t posMask_;
  uint32_t literalPosMask_;
  std::vector<Probability> literals_;
};

}  // namespace lzma
