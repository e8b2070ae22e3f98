#include "lzma/decoder_core.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

namespace lzma {

namespace {

constexpr uint32_t kTopValue = 1u << 24;
// isMatch, isRep, two length choices, eight high length bits, six slot bits, 26
// direct bits and four aligned ones.
constexpr size_t kLongestSymbolBits = 48;
static_assert(kDecoderLookahead >= kLongestSymbolBits, "a symbol reads at most one byte a bit");
constexpr size_t kFixedCells = sizeof(CModelProbabilities) / sizeof(Probability);
// While this much room is left before the limit, any match fits.
constexpr size_t kFastOutputRoom = kMatchMaxLength;
// Matches copy in chunks of this size where the source is at least this far from
// the destination, so that each chunk reads only bytes final before it.
constexpr size_t kCopyChunk = 16;

// Narrows the range to the side of bound that code is on: below it, the range
// becomes bound; from it on, both lose bound. A compiler turns the plain select
// into a branch, which the bits decoded this way mispredict, and the masks of the
// portable form put four more operations on the path from one bit to the next;
// two conditional moves leave the multiply, a compare and a move on it.
inline void SplitRange(uint32_t bound, uint32_t& range, uint32_t& code) {
#if defined(__x86_64__)
  uint32_t rangeAbove = range - bound;
  uint32_t codeAbove = code - bound;
  __asm__("cmpl %[bound], %[code]\n\t"
          "cmovbl %[bound], %[rangeAbove]\n\t"
          "cmovbl %[code], %[codeAbove]"
          : [rangeAbove] "+&r"(rangeAbove), [codeAbove] "+&r"(codeAbove)
          : [code] "r"(code), [bound] "r"(bound)
          : "cc");
  range = rangeAbove;
  code = codeAbove;
#else
  const uint32_t mask = 0u - static_cast<uint32_t>(code >= bound);
  range = (bound & ~mask) | ((range - bound) & mask);
  code -= bound & mask;
#endif
}

// The range decoder's registers while a run of symbols is decoded, kept in locals
// so that they stay in processor registers. kChecked reads zero bytes past the end
// of the input and marks the reader overrun; without it the caller guarantees the
// input holds every byte the symbols can take.
template <bool kChecked>
struct CBitReader {
  uint32_t range;
  uint32_t code;
  const uint8_t* in;
  const uint8_t* end;
  bool overrun;

  uint32_t NextByte() {
    if (kChecked && in == end) {
      overrun = true;
      return 0;
    }
    return *in++;
  }
  void Normalize() {
    if (range < kTopValue) {
      range <<= 8;
      code = (code << 8) | NextByte();
    }
  }
  uint32_t Bit(Probability* probability) {
    const uint32_t chance = *probability;
    const uint32_t bound = (range >> kProbabilityBits) * chance;
    uint32_t bit;
    if (code < bound) {
      range = bound;
      *probability = static_cast<Probability>(chance + (((1u << kProbabilityBits) - chance) >> kAdaptShift));
      bit = 0;
    } else {
      range -= bound;
      code -= bound;
      *probability = static_cast<Probability>(chance - (chance >> kAdaptShift));
      bit = 1;
    }
    Normalize();
    return bit;
  }
  // The same without a branch on the bit, for the bits a branch predicts badly:
  // those of literals, lengths and distances. chance is *probability, read ahead.
  uint32_t BitWithoutBranch(uint32_t chance, Probability* probability) {
    const uint32_t bound = (range >> kProbabilityBits) * chance;
    const uint32_t bit = code >= bound;
    const uint32_t mask = 0u - bit;
    SplitRange(bound, range, code);
    const uint32_t toward0 = chance + (((1u << kProbabilityBits) - chance) >> kAdaptShift);
    const uint32_t toward1 = chance - (chance >> kAdaptShift);
    *probability = static_cast<Probability>((toward0 & ~mask) | (toward1 & mask));
    Normalize();
    return bit;
  }
  uint32_t BitWithoutBranch(Probability* probability) { return BitWithoutBranch(*probability, probability); }
  // A tree of kBits bits, highest first (a plain literal is one of eight). Both
  // children of a node are read before its bit is known, so that reading the next
  // probability is not on the path from one bit to the next.
  template <uint32_t kBits>
  uint32_t Tree(Probability* probs) {
    uint32_t node = 1;
    uint32_t chance = probs[1];
    for (uint32_t i = 0; i + 1 < kBits; i++) {
      const uint32_t child0 = probs[2 * node];
      const uint32_t child1 = probs[2 * node + 1];
      const uint32_t bit = BitWithoutBranch(chance, &probs[node]);
      node = 2 * node + bit;
      chance = bit ? child1 : child0;
    }
    node = 2 * node + BitWithoutBranch(chance, &probs[node]);
    return node - (1u << kBits);
  }
  uint32_t ReverseTree(Probability* probs, uint32_t bits) {
    uint32_t node = 1;
    uint32_t symbol = 0;
    for (uint32_t i = 0; i < bits; i++) {
      const uint32_t bit = BitWithoutBranch(&probs[node]);
      node = (node << 1) | bit;
      symbol |= bit << i;
    }
    return symbol;
  }
  // Bits at an even chance, highest first. In a stream an encoder wrote, code stays
  // below range, which keeps the difference below 2^31, so its sign bit tells
  // whether the bit is 0 (a forged stream only gets other bits).
  uint32_t Direct(uint32_t count) {
    uint32_t value = 0;
    while (count-- > 0) {
      range >>= 1;
      code -= range;
      const uint32_t zeroMask = 0u - (code >> 31);
      code += range & zeroMask;
      value = (value << 1) + (zeroMask + 1);
      Normalize();
    }
    return value;
  }

  uint32_t Length(CLengthModel& lengths, uint32_t posState) {
    if (Bit(&lengths.choice) == 0) return kMatchMinLength + Tree<3>(lengths.low[posState]);
    if (Bit(&lengths.choice2) == 0) return kMatchMinLength + kLengthLowSymbols + Tree<3>(lengths.mid[posState]);
    return kMatchMinLength + kLengthLowSymbols + kLengthMidSymbols + Tree<8>(lengths.high);
  }
  uint32_t Distance(CModelProbabilities& p, uint32_t length) {
    const uint32_t slot = Tree<kDistanceSlotBits>(p.distanceSlot[LengthState(length)]);
    if (slot < kFirstTreeSlot) return slot;
    const uint32_t footerBits = SlotFooterBits(slot);
    uint32_t distance = SlotBase(slot);
    if (slot < kFirstDirectSlot) return distance + ReverseTree(&p.distanceFooter[FooterTreeOffset(slot)], footerBits);
    distance += Direct(footerBits - kAlignBits) << kAlignBits;
    return distance + ReverseTree(p.align, kAlignBits);
  }
};

// Where the byte distance + 1 back from position is in a ring of size bytes.
inline size_t SourceOf(size_t position, uint32_t distance, size_t size) {
  const size_t back = size_t{distance} + 1;
  return position >= back ? position - back : position + size - back;
}

// Copies length bytes exactly, from source on, wrapping at the ring's end.
inline void CopyExact(uint8_t* buffer, size_t size, size_t position, size_t source, size_t length) {
  for (size_t i = 0; i < length; i++) {
    buffer[position + i] = buffer[source];
    if (++source == size) source = 0;
  }
}

// Copies 2 to 16 bytes from from to to, where the two ranges do not overlap, as
// two chunks that may overlap each other.
inline void CopyShort(uint8_t* to, const uint8_t* from, size_t length) {
  if (length >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + length - 8, from + length - 8, 8);
  } else if (length >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + length - 4, from + length - 4, 4);
  } else {
    std::memcpy(to, from, 2);
    to[length - 1] = from[length - 1];
  }
}

// Copies length bytes in chunks of kChunk bytes from from to to, which are at least
// a chunk apart, so each chunk reads only bytes final before it; the last chunk
// ends exactly at the end, so no byte past it changes. length is above kChunk.
template <size_t kChunk>
inline void CopyChunks(uint8_t* to, const uint8_t* from, size_t length) {
  size_t copied = 0;
  for (; copied + kChunk < length; copied += kChunk) std::memcpy(to + copied, from + copied, kChunk);
  std::memcpy(to + length - kChunk, from + length - kChunk, kChunk);
}

// Copies a match of 2 or more bytes that fits before the window's limit, writing
// no byte past its end: the ring may be exactly the dictionary. Whole chunks go
// where the source does not run over the ring's end and is far enough from the
// destination; only a source that wraps and the shortest distances go byte by byte.
inline void CopyMatch(uint8_t* buffer, size_t size, size_t position, uint32_t distance, size_t length) {
  const size_t back = size_t{distance} + 1;
  const size_t source = SourceOf(position, distance, size);
  uint8_t* const to = buffer + position;
  const uint8_t* const from = buffer + source;
  // How far the source is ahead of the destination's end, or behind its start.
  const size_t apart = position >= back ? back : source + length <= size ? size - back : 0;
  if (apart >= length && length <= kCopyChunk) {
    CopyShort(to, from, length);
  } else if (apart >= kCopyChunk) {
    CopyChunks<kCopyChunk>(to, from, length);
  } else if (apart >= 8 && length > 8) {
    CopyChunks<8>(to, from, length);
  } else if (distance == 0) {
    std::memset(to, *from, length);
  } else {
    CopyExact(buffer, size, position, source, length);
  }
}

}  // namespace

size_t DecoderProbabilityCount(uint32_t lc, uint32_t lp) { return kFixedCells + (size_t{kLiteralCoderSize} << (lc + lp)); }

CDecoderCore::CDecoderCore(const CModelShape& shape, uint32_t dictionarySize, Probability* probabilities)
    : p_(new (probabilities) CModelProbabilities),
      literals_(probabilities + kFixedCells),
      lc_(shape.lc),
      literalPosMask_((1u << shape.lp) - 1),
      posMask_((1u << shape.pb) - 1),
      dictionarySize_(std::max<uint32_t>(dictionarySize, 1)),
      literalCount_(size_t{kLiteralCoderSize} << (shape.lc + shape.lp)) {
  Reset();
}

void CDecoderCore::Reset() {
  Probability* first = reinterpret_cast<Probability*>(p_);
  std::fill(first, first + kFixedCells, kProbabilityHalf);
  std::fill(literals_, literals_ + literalCount_, kProbabilityHalf);
  started_ = false;
  range_ = 0xFFFFFFFF;
  code_ = 0;
  state_ = 0;
  std::fill(reps_, reps_ + 4, 0u);
  decoded_ = 0;
  pendingLength_ = 0;
}

bool CDecoderCore::StartRangeDecoder(const uint8_t*& in, const uint8_t* inEnd, bool complete, EDecodeResult* result) {
  const size_t size = static_cast<size_t>(inEnd - in);
  *result = EDecodeResult::kProgress;
  if (!complete && size < kDecoderLookahead) return false;
  if (size < kRangeDecoderStartBytes || in[0] != 0) {
    *result = EDecodeResult::kDataError;
    return false;
  }
  code_ = static_cast<uint32_t>(in[1]) << 24 | static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 8 |
          in[4];
  range_ = 0xFFFFFFFF;
  in += kRangeDecoderStartBytes;
  started_ = true;
  return true;
}

void CDecoderCore::FinishPendingMatch(CDecoderWindow* window) {
  const size_t length = std::min<size_t>(pendingLength_, window->limit - window->position);
  CopyExact(window->buffer, window->size, window->position, SourceOf(window->position, reps_[0], window->size), length);
  window->position += length;
  decoded_ += length;
  pendingLength_ -= static_cast<uint32_t>(length);
}

EDecodeResult CDecoderCore::Decode(CDecoderWindow* window, const uint8_t* in, size_t inSize, bool complete,
                                   size_t* consumed) {
  assert(window->limit <= window->size && window->position <= window->limit);
  const uint8_t* next = in;
  const uint8_t* const end = in + inSize;
  *consumed = 0;
  EDecodeResult result = EDecodeResult::kProgress;
  if (!started_ && !StartRangeDecoder(next, end, complete, &result)) return result;
  if (pendingLength_ != 0) {
    FinishPendingMatch(window);
    if (pendingLength_ != 0) {
      *consumed = static_cast<size_t>(next - in);
      return result;
    }
  }
  if (window->limit - window->position > kFastOutputRoom) {
    result = DecodeSymbols<false>(window, next, end, kDecoderLookahead, window->limit - kFastOutputRoom);
  }
  if (result == EDecodeResult::kProgress) {
    result = DecodeSymbols<true>(window, next, end, complete ? 0 : kDecoderLookahead, window->limit);
  }
  *consumed = static_cast<size_t>(next - in);
  return result;
}

// Decodes symbols while the next one starts before outEnd with at least reserve
// input bytes left. Without kChecked, outEnd leaves room for any match and reserve
// for any symbol; with it, a match is cut at outEnd (the rest pending) and a symbol
// that reads past the input is taken back and fails the stream.
template <bool kChecked>
EDecodeResult CDecoderCore::DecodeSymbols(CDecoderWindow* window, const uint8_t*& in, const uint8_t* inEnd,
                                          size_t reserve, size_t outEnd) {
  uint8_t* const buffer = window->buffer;
  const size_t size = window->size;
  size_t position = window->position;
  uint64_t decoded = decoded_;
  uint32_t state = state_;
  uint32_t rep0 = reps_[0], rep1 = reps_[1], rep2 = reps_[2], rep3 = reps_[3];
  CModelProbabilities& p = *p_;
  CBitReader<kChecked> rc{range_, code_, in, inEnd, false};
  EDecodeResult result = EDecodeResult::kProgress;

  while (position < outEnd && static_cast<size_t>(rc.end - rc.in) >= reserve) {
    const size_t symbolStart = position;
    const uint32_t posState = static_cast<uint32_t>(decoded) & posMask_;
    if (rc.Bit(&p.isMatch[state][posState]) == 0) {
      const uint32_t prevByte = position != 0 ? buffer[position - 1] : decoded != 0 ? buffer[size - 1] : 0;
      Probability* probs =
          literals_ + kLiteralCoderSize * (((static_cast<uint32_t>(decoded) & literalPosMask_) << lc_) +
                                           (prevByte >> (8 - lc_)));
      uint32_t symbol = 1;
      if (state < kLiteralStateCount) {
        symbol = 0x100 | rc.template Tree<8>(probs);
      } else {
        uint32_t matchByte = buffer[SourceOf(position, rep0, size)];
        uint32_t offset = 0x100;
        do {
          matchByte <<= 1;
          const uint32_t matchBit = matchByte & offset;
          const uint32_t bit = rc.BitWithoutBranch(&probs[offset + matchBit + symbol]);
          symbol = (symbol << 1) | bit;
          offset &= bit ? matchBit : ~matchBit;
        } while (symbol < 0x100);
      }
      if (kChecked && rc.overrun) {
        result = EDecodeResult::kDataError;
        break;
      }
      buffer[position++] = static_cast<uint8_t>(symbol);
      decoded++;
      state = StateAfterLiteral(state);
      continue;
    }

    uint32_t length;
    if (rc.Bit(&p.isRep[state]) == 0) {
      length = rc.Length(p.matchLength, posState);
      const uint32_t distance = rc.Distance(p, length);
      if (distance == kEndMarkerDistance) {
        result = (kChecked && rc.overrun) || rc.code != 0 ? EDecodeResult::kDataError : EDecodeResult::kEndMarker;
        break;
      }
      if (distance >= decoded || distance >= dictionarySize_) {
        result = EDecodeResult::kDataError;
        break;
      }
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      rep0 = distance;
      state = StateAfterMatch(state);
    } else {
      if (decoded == 0) {
        result = EDecodeResult::kDataError;
        break;
      }
      if (rc.Bit(&p.isRepG0[state]) == 0) {
        if (rc.Bit(&p.isRep0Long[state][posState]) == 0) {
          if (kChecked && rc.overrun) {
            result = EDecodeResult::kDataError;
            break;
          }
          buffer[position] = buffer[SourceOf(position, rep0, size)];
          position++;
          decoded++;
          state = StateAfterShortRep(state);
          continue;
        }
      } else {
        uint32_t distance;
        if (rc.Bit(&p.isRepG1[state]) == 0) {
          distance = rep1;
        } else {
          if (rc.Bit(&p.isRepG2[state]) == 0) {
            distance = rep2;
          } else {
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      length = rc.Length(p.repLength, posState);
      state = StateAfterRep(state);
    }
    if (kChecked) {
      if (rc.overrun) {
        position = symbolStart;
        result = EDecodeResult::kDataError;
        break;
      }
      const size_t copied = std::min<size_t>(length, outEnd - position);
      CopyExact(buffer, size, position, SourceOf(position, rep0, size), copied);
      position += copied;
      decoded += copied;
      pendingLength_ = length - static_cast<uint32_t>(copied);
      if (pendingLength_ != 0) break;
    } else {
      CopyMatch(buffer, size, position, rep0, length);
      position += length;
      decoded += length;
    }
  }

  in = rc.in;
  range_ = rc.range;
  code_ = rc.code;
  state_ = state;
  reps_[0] = rep0;
  reps_[1] = rep1;
  reps_[2] = rep2;
  reps_[3] = rep3;
  window->position = position;
  decoded_ = decoded;
  return result;
}

}  // namespace lzma
