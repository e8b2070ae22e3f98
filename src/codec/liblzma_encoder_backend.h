// The liblzma back end of the LZMA encoder: raw LZMA1 through lzma_raw_encoder for
// every setting liblzma serves (lc + lp at most 4, a dictionary of at least 4096
// bytes). One lzma_stream lives as long as the back end, so liblzma keeps its match
// finder and tables from one stream to the next while their sizes stay the same.
#pragma once

#include <lzma.h>

#include <cstdint>

#include "codec/encoder_settings.h"
#include "codec/out_buffer.h"
#include "codec/coder_interfaces.h"

// The liblzma options of settings for a match finder sized for windowSize, without
// the end-marker choice.
lzma_options_lzma LiblzmaOptions(const CEncoderSettings& settings, uint32_t windowSize);
// Gives liblzma's big tables whole pages (and so huge pages where the system has them).
const lzma_allocator* LiblzmaPageAllocator();

class CLiblzmaEncoderBackend {
 public:
  static bool Serves(const CEncoderSettings& settings);

  CLiblzmaEncoderBackend() = default;
  CLiblzmaEncoderBackend(const CLiblzmaEncoderBackend&) = delete;
  CLiblzmaEncoderBackend& operator=(const CLiblzmaEncoderBackend&) = delete;
  ~CLiblzmaEncoderBackend();

  // Encodes the whole of in as one stream into out (flushed at the end), with a
  // match finder sized for windowSize (at most the dictionary size). Raises
  // COutBufferException when writing out fails.
  HRESULT Encode(const CEncoderSettings& settings, uint32_t windowSize, IReadStream* in, COutBuffer& out,
                 ICoderProgress* progress);

  // Builds the coder, its match finder and the input block for these settings and
  // windowSize, ready for a new stream; the next Encode with the same ones reuses them.
  HRESULT Prepare(const CEncoderSettings& settings, uint32_t windowSize);

 private:
  static constexpr uint32_t kInBlockSize = uint32_t{1} << 20;
  static constexpr uint32_t kNoMatchFinder = ~uint32_t{0};

  lzma_stream stream_ = LZMA_STREAM_INIT;
  uint32_t streamMatchFinder_ = kNoMatchFinder;
  uint8_t* inBlock_ = nullptr;
};
