// LZMA decoding from one memory buffer straight into another, for the in-memory
// container, on the project's own decoder (lzma/decoder_core.h): the output buffer
// is the window, and the probability array is supplied (allocated and freed) by
// the caller, so the decoder itself allocates nothing.
#pragma once

#include <cstdint>

struct CFlatDecoderSettings {
  uint32_t lc;
  uint32_t lp;
  uint32_t pb;
  // From the property block (0 counts as 1); left out, no match may reach further
  // than the start of the output.
  uint32_t dictionarySize = UINT32_MAX;
};

constexpr int kFlatDecodeOk = 0;
constexpr int kFlatDecodeDataError = 1;

// Bytes of the probability array DecodeFlatBuffer needs for lc and lp: the
// decoder's fixed cells and 768 << (lc + lp) literal cells, 16 bits each.
uint32_t FlatDecoderProbabilityBytes(uint32_t lc, uint32_t lp);

// Decodes until outputCapacity bytes are produced or an end marker is decoded and
// returns kFlatDecodeOk, with the bytes consumed and produced stored. Returns
// kFlatDecodeDataError when the input ends while bytes are still needed (an input
// shorter than 5 bytes included), when a match reaches back before the start of the
// output or as far as the dictionary size or further, when a one-byte repeat comes
// at the first output position, or for any other damage the decoder finds.
// probabilities must hold FlatDecoderProbabilityBytes(lc, lp) bytes; every cell is
// initialised here.
int DecodeFlatBuffer(const CFlatDecoderSettings& settings, uint16_t* probabilities, const uint8_t* input,
                     uint32_t inputSize, uint32_t* inputConsumed, uint8_t* output, uint32_t outputCapacity,
                     uint32_t* outputProduced);
