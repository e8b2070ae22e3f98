/*
 * Decodes one whole LZMA stream in a single call to the project's own decoder, working in the
 * caller's buffers throughout, and reduces the outcome to success or damage.
 */
#include "codec/flat_decoder.h"

#include "lzma/decoder_core.h"

uint32_t FlatDecoderProbabilityBytes(uint32_t lc, uint32_t lp) {
  return static_cast<uint32_t>(lzma::DecoderProbabilityCount(lc, lp) * sizeof(lzma::Probability));
}

int DecodeFlatBuffer(const CFlatDecoderSettings& settings, uint16_t* probabilities, const uint8_t* input,
                     uint32_t inputSize, uint32_t* inputConsumed, uint8_t* output, uint32_t outputCapacity,
                     uint32_t* outputProduced) {
  static_assert(sizeof(lzma::Probability) == sizeof(uint16_t), "the caller's cells are 16 bits");
  lzma::CDecoderCore decoder({settings.lc, settings.lp, settings.pb}, settings.dictionarySize, probabilities);
  // Size and limit are both the capacity, so decoding stops where the output is full and the
  // window never starts over.
  lzma::CDecoderWindow window{output, outputCapacity, 0, outputCapacity};
  size_t consumed = 0;
  // The true says that no more input will follow, so running dry counts as damage.
  const lzma::EDecodeResult result = decoder.Decode(&window, input, inputSize, true, &consumed);
  *inputConsumed = static_cast<uint32_t>(consumed);
  *outputProduced = static_cast<uint32_t>(window.position);
  if (result == lzma::EDecodeResult::kDataError) return kFlatDecodeDataError;
  if (result == lzma::EDecodeResult::kEndMarker || window.position == outputCapacity) return kFlatDecodeOk;
  return kFlatDecodeDataError;
}
