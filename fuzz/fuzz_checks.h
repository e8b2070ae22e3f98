// What the fuzz harnesses require of what they made: a failed requirement aborts,
// which libFuzzer reports with the input; a stream of the encoder must decode to
// its input through the project's decoder and through liblzma's raw LZMA1 decoder,
// with the end marker exactly when one was asked for.
#pragma once

#include <lzma.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/coder_interfaces.h"
#include "codec/lzma_decoder.h"
#include "codec/property_block.h"
#include "liblzma_raw.h"
#include "memory_test_streams.h"

inline void Require(bool condition) {
  if (!condition) std::abort();
}

// The settings a raw stream is decoded with.
struct CStreamShape {
  uint32_t lc, lp, pb, dictionarySize;
  bool endMarker;
};

inline void RequireDecodes(const CStreamShape& s, const std::vector<uint8_t>& stream,
                           const std::vector<uint8_t>& original) {
  uint8_t block[kPropertyBlockSize];
  EncodePropertyBlock(s.lc, s.lp, s.pb, s.dictionarySize, block);
  CRefPtr<CLzmaDecoder> decoder = new CLzmaDecoder;
  Require(decoder->SetPropertyBlock(block, kPropertyBlockSize) == S_OK);
  CRefPtr<CTestReadStream> packed = new CTestReadStream(stream);
  CRefPtr<CTestWriteStream> decoded = new CTestWriteStream;
  decoded->acceptLimit = original.size() + 1;
  // With an end marker the decoder is told nothing of the size and must find the marker.
  const uint64_t outSize = s.endMarker ? ~uint64_t{0} : original.size();
  Require(decoder->Code(packed, decoded, nullptr, &outSize, nullptr) == S_OK);
  Require(decoded->written == original);
}

// For lc + lp <= 4 only, all liblzma codes.
inline void RequireLiblzmaDecodes(const CStreamShape& s, const std::vector<uint8_t>& stream,
                                  const std::vector<uint8_t>& original) {
  lzma_options_lzma options{};
  options.lc = s.lc;
  options.lp = s.lp;
  options.pb = s.pb;
  options.dict_size = s.dictionarySize < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : s.dictionarySize;
  // Told the size and no permission for a marker, liblzma refuses one; not told, it needs one.
  options.ext_flags = 0;
  lzma_set_ext_size(options, s.endMarker ? UINT64_MAX : original.size());
  const CRawRun run = RunRawLiblzma(false, options, stream, original.size() + 1);
  Require(run.result == LZMA_STREAM_END && run.unread == 0);
  Require(run.output == original);
}
