// Test data for the decoder suites: raw LZMA streams made with liblzma (with or
// without end marker, optionally against a preset dictionary the decoder does not
// have), the masked property block, and one decoding over memory streams; the
// generated data and the address-space limit come from tests/support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "address_space_limit.h"
#include "memory_test_streams.h"
#include "test_data_generators.h"

using Bytes = std::vector<uint8_t>;

struct CRawStreamOptions {
  uint32_t lc = 3;
  uint32_t lp = 0;
  uint32_t pb = 2;
  uint32_t dictionarySize = 1u << 16;
  bool endMarker = true;
  const Bytes* presetDictionary = nullptr;
};

// Raw LZMA data of data, as liblzma's LZMA1 encoder writes it.
Bytes EncodeWithLiblzma(const Bytes& data, const CRawStreamOptions& options = {});

using korvane_test::MakeRandomBytes;
using korvane_test::MakeTextBytes;

// The masked property block, as the decoder receives it.
Bytes MaskedPropertyBlock(uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionarySize);

using korvane_test::RunWithAddressSpaceLimit;

struct CDecodeOutcome {
  HRESULT result;
  Bytes output;
};

// One Code call of a fresh CLzmaDecoder over stream with the masked block; outSize
// null means unknown.
CDecodeOutcome DecodeStream(const Bytes& block, const Bytes& stream, const uint64_t* outSize);
