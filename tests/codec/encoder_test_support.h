// Helpers for the encoder suites: an encoder configured the way the command driver
// configures one (all eight properties), one Code call over memory streams, a
// progress recorder, and a check of a raw stream with liblzma (or, for the settings
// liblzma refuses, the project's own decoder) that also tells whether the stream
// ends with the end marker.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codec/coder_interfaces.h"
#include "codec/lzma_encoder.h"
#include "decoder_test_support.h"

struct CEncoderConfig {
  uint32_t lc = 3;
  uint32_t lp = 0;
  uint32_t pb = 2;
  uint32_t dictionarySize = 1u << 20;
  uint32_t fastBytes = 32;
  const wchar_t* matchFinder = L"BT4";
  uint32_t algorithm = 1;
  bool endMarker = false;
};

// A config of these eight settings, in the order the table rows of the tests give them.
CEncoderConfig Config(uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionarySize, uint32_t fastBytes,
                      const wchar_t* matchFinder, uint32_t algorithm, bool endMarker);

std::string Describe(const CEncoderConfig& config);

// A new encoder with all eight properties of config set.
CRefPtr<CLzmaEncoder> MakeEncoder(const CEncoderConfig& config);

class CRecordingProgress final : public CUnknownImpl<ICoderProgress> {
 public:
  HRESULT ReportProgress(const uint64_t* inSize, const uint64_t* outSize) override {
    reports.emplace_back(*inSize, *outSize);
    return result;
  }

  HRESULT result = S_OK;
  std::vector<std::pair<uint64_t, uint64_t>> reports;  // (input, output) so far
};

struct CEncodeOutcome {
  HRESULT result;
  Bytes stream;
};

CEncodeOutcome EncodeBytes(CLzmaEncoder* encoder, const Bytes& data, ICoderProgress* progress = nullptr,
                           const uint64_t* inSize = nullptr);

// Decodes a raw stream of exactly expectedSize bytes with a library decoder that is
// told whether an end marker must follow (liblzma for lc + lp <= 4, the project's
// own decoder otherwise). Fails the current test, with a message, when the stream does
// not decode to expected or the marker is missing or present against endMarker.
void ExpectLibraryDecodes(const Bytes& stream, const CEncoderConfig& config, const Bytes& expected);
