// LZMA decoding from one memory buffer straight into another, for the in-memory
// container: the output buffer is the whole dictionary, and the probability array
// is supplied (allocated and freed) by the caller, so the decoder itself allocates
// nothing.
#pragma once

#include <cstdint>

struct CFlatDecoderSettings {
  uint32_t lc;
  uint32_t lp;
  uint32_t pb;
};

constexpr int kFlatDecodeOk = 0;
constexpr int kFlatDecodeDataError = 1;

// Bytes of the probability array DecodeFlatBuffer needs for lc and lp:
// 1846 + (768 << (lc + lp)) cells of 16 bits.
uint32_t FlatDecoderProbabilityBytes(uint32_t lc, uint32_t lp);

// Decodes until outputCapacity bytes are produced or an end marker is decoded and
// returns kFlatDecodeOk, with the bytes consumed and produced stored. Returns
// kFlatDecodeDataError when the input ends while bytes are still needed (an input
// shorter than 5 bytes included), when a match reaches back before the start of the
// output, or when a one-byte repeat comes at the first output position.
// probabilities must hold FlatDecoderProbabilityBytes(lc, lp) bytes; every cell is
// initialised here.
int DecodeFlatBuffer(const CFlatDecoderSettings& settings, uint16_t* probabilities, const uint8_t* input,
                     uint32_t inputSize, uint32_t* inputConsumed, uint8_t* output, uint32_t outputCapacity,
                     uint32_t* outputProduced);
