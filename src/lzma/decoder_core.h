// The LZMA decoder every decompression runs on: it turns the compressed bytes of
// one stream into the bytes they code, written into a window the caller owns
// (a ring for the stream decoder, the whole output for the in-memory mode). It
// keeps no buffer of its own beyond its probabilities, which the caller may
// supply, so its memory is the window plus those. It takes its input in pieces:
// until the caller says the input is complete, it decodes a symbol only while at
// least kDecoderLookahead bytes remain, so it never needs a byte it has not been
// given and never stops inside a symbol. A match longer than the room left is
// kept and finished in the next call. It refuses every stream the format cannot
// have written: a range coder that does not start with a zero byte, a distance at
// or beyond the dictionary or beyond the bytes decoded so far, a repeat before the
// first byte, an end marker the range coder does not end on, and (with the input
// complete) a stream that ends inside a symbol.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzma/lzma_model.h"

namespace lzma {

// At least the most input bytes one symbol can take: one per bit it decodes, and
// no symbol decodes more than 48 (a match with a high length and 26 direct bits).
constexpr size_t kDecoderLookahead = 64;
// The range coder's first bytes: a zero, then the first code value.
constexpr size_t kRangeDecoderStartBytes = 5;

// Probability cells the decoder uses for lc and lp: the fixed ones, then one
// literal coder per literal context.
size_t DecoderProbabilityCount(uint32_t lc, uint32_t lp);

// Where decoded bytes go: a ring of size bytes (at least the dictionary, or the
// whole output) that keeps the last size bytes decoded, the next one at position. One call writes no byte at or beyond limit
// (at most size); the caller moves on from there (flushes, wraps to 0 at size).
struct CDecoderWindow {
  uint8_t* buffer;
  size_t size;
  size_t position;
  size_t limit;
};

enum class EDecodeResult {
  kProgress,   // the window's limit was reached, or more input is needed
  kEndMarker,  // the stream's end marker was decoded; nothing follows it
  kDataError,  // the stream is damaged, or forged
};

class CDecoderCore {
 public:
  // probabilities: DecoderProbabilityCount(shape.lc, shape.lp) cells that stay the
  // caller's and must outlive the decoder. A dictionary of 0 counts as 1.
  CDecoderCore(const CModelShape& shape, uint32_t dictionarySize, Probability* probabilities);
  CDecoderCore(const CDecoderCore&) = delete;
  CDecoderCore& operator=(const CDecoderCore&) = delete;

  // A new stream starts: the probabilities at one half, no byte decoded.
  void Reset();

  // Decodes from in (inSize bytes from the first not yet taken; complete: nothing
  // follows them) into the window until its limit, the end marker, an error, or,
  // with the input not complete, fewer than kDecoderLookahead bytes left. consumed
  // receives the input bytes taken; window->position moves past the bytes written.
  EDecodeResult Decode(CDecoderWindow* window, const uint8_t* in, size_t inSize, bool complete, size_t* consumed);

  // Bytes decoded since Reset.
  uint64_t Decoded() const { return decoded_; }

 private:
  template <bool kChecked>
  EDecodeResult DecodeSymbols(CDecoderWindow* window, const uint8_t*& in, const uint8_t* inEnd, size_t reserve,
                              size_t outEnd);
  bool StartRangeDecoder(const uint8_t*& in, const uint8_t* inEnd, bool complete, EDecodeResult* result);
  void FinishPendingMatch(CDecoderWindow* window);

  CModelProbabilities* p_;
  Probability* literals_;
  uint32_t lc_;
  uint32_t literalPosMask_;
  uint32_t posMask_;
  uint32_t dictionarySize_;
  size_t literalCount_;

  bool started_ = false;
  uint32_t range_ = 0;
  uint32_t code_ = 0;
  uint32_t state_ = 0;
  uint32_t reps_[4] = {0, 0, 0, 0};
  uint64_t decoded_ = 0;
  uint32_t pendingLength_ = 0;  // bytes of the last match still to copy
};

}  // namespace lzma
