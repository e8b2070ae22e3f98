/*
 * Decodes in a single LzmaDec_DecodeToDic call, on a CLzmaDec whose fields are filled in by hand
 * with the caller's probability cells and output buffer. One formula gives both the size the
 * caller allocates and the decoder's own cell count, so the two agree. Status and final position
 * together then decide the result.
 */
#include "codec/flat_decoder.h"

#include <algorithm>

#include "LzmaDec.h"

namespace {
constexpr uint32_t kBaseProbabilityCells = 1846;
constexpr uint32_t kLiteralCoderCells = 0x300;
constexpr uint32_t kRangeCoderStartBytes = 5;

// With lc 3 and lp 0: 1846 + (768 << 3) = 7990 cells, or 15980 bytes.
uint32_t ProbabilityCells(uint32_t lc, uint32_t lp) { return kBaseProbabilityCells + (kLiteralCoderCells << (lc + lp)); }
}  // namespace

uint32_t FlatDecoderProbabilityBytes(uint32_t lc, uint32_t lp) {
  return ProbabilityCells(lc, lp) * static_cast<uint32_t>(sizeof(CLzmaProb));
}

int DecodeFlatBuffer(const CFlatDecoderSettings& settings, uint16_t* probabilities, const uint8_t* input,
                     uint32_t inputSize, uint32_t* inputConsumed, uint8_t* output, uint32_t outputCapacity,
                     uint32_t* outputProduced) {
  *inputConsumed = 0;
  *outputProduced = 0;
  if (inputSize < kRangeCoderStartBytes) return kFlatDecodeDataError;

  static_assert(sizeof(CLzmaProb) == sizeof(uint16_t), "the caller's cells are 16 bits");
  CLzmaDec decoder;
  LzmaDec_Construct(&decoder);
  decoder.prop.lc = settings.lc;
  decoder.prop.lp = settings.lp;
  decoder.prop.pb = settings.pb;
  // The output buffer is the whole dictionary: no match may reach before its start.
  decoder.prop.dicSize = std::max<uint32_t>(outputCapacity, 1);
  decoder.probs = probabilities;
  decoder.numProbs = ProbabilityCells(settings.lc, settings.lp);
  decoder.dic = output;
  decoder.dicBufSize = outputCapacity;
  // Puts dicPos at 0, so its value after decoding is the count of bytes produced.
  LzmaDec_Init(&decoder);

  SizeT consumed = inputSize;
  ELzmaStatus status;
  const SRes result = LzmaDec_DecodeToDic(&decoder, outputCapacity, input, &consumed, LZMA_FINISH_ANY, &status);
  *inputConsumed = static_cast<uint32_t>(consumed);
  *outputProduced = static_cast<uint32_t>(decoder.dicPos);
  if (result != SZ_OK) return kFlatDecodeDataError;
  // LZMA_FINISH_ANY lets decoding stop at the limit in mid-stream, so a full output passes without
  // a marker.
  if (status == LZMA_STATUS_FINISHED_WITH_MARK || decoder.dicPos == outputCapacity) return kFlatDecodeOk;
  return kFlatDecodeDataError;
}
