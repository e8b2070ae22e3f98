// Test doubles and test data for the decoder suites: memory streams that fail or
// cut short on demand and record how they were called, raw LZMA streams made with
// liblzma (with or without end marker, optionally against a preset dictionary the
// decoder does not have), and a child process with a capped address space for the
// allocation tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

using Bytes = std::vector<uint8_t>;

// Reads from a copy of data. Reads fail with failResult once failOffset bytes have
// been delivered; each read delivers at most maxChunk bytes.
class CTestReadStream final : public CUnknownImpl<IReadStream> {
 public:
  explicit CTestReadStream(Bytes data) : data_(std::move(data)) {}

  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
  HRESULT ReadPartial(void* data, uint32_t size, uint32_t* processed) override;

  size_t failOffset = SIZE_MAX;
  HRESULT failResult = 5;  // EIO, as a file stream reports it
  uint32_t maxChunk = UINT32_MAX;
  std::vector<uint32_t> requestSizes;

 private:
  Bytes data_;
  size_t position_ = 0;
};

// Collects what is written. Once acceptLimit bytes are in, a write fails with
// failResult, or, when shortWrite is set, reports fewer bytes than asked with S_OK.
class CTestWriteStream final : public CUnknownImpl<IWriteStream> {
 public:
  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override;
  HRESULT WritePartial(const void* data, uint32_t size, uint32_t* processed) override;

  size_t acceptLimit = SIZE_MAX;
  HRESULT failResult = 28;  // ENOSPC
  bool shortWrite = false;
  Bytes written;
  std::vector<uint32_t> writeSizes;
};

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

// Pseudo-random bytes, incompressible.
Bytes MakeRandomData(size_t size, uint32_t seed);
// Words from a small vocabulary with random numbers in between: compresses well,
// with matches at many distances.
Bytes MakeTextData(size_t size, uint32_t seed);

// The masked property block, as the decoder receives it.
Bytes MaskedPropertyBlock(uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionarySize);

// Runs body in a child process whose address space may grow by at most extraBytes
// beyond its size at the fork; returns body's result, or -1 when the child died.
int RunWithAddressSpaceLimit(size_t extraBytes, const std::function<int()>& body);

struct CDecodeOutcome {
  HRESULT result;
  Bytes output;
};

// One Code call of a fresh CLzmaDecoder over stream with the masked block; outSize
// null means unknown.
CDecodeOutcome DecodeStream(const Bytes& block, const Bytes& stream, const uint64_t* outSize);
