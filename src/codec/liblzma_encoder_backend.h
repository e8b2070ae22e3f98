// The liblzma back end of the LZMA encoder: raw LZMA1 through lzma_raw_encoder for
// every setting liblzma serves (lc + lp at most 4, a dictionary of at least 4096
// bytes). One lzma_stream lives as long as the back end, so liblzma keeps its match
// finder and tables from one stream to the next while their sizes stay the same.
#pragma once

#include <lzma.h>

#include <cstdint>

#include "codec/encoder_backend.h"
#include "codec/encoder_settings.h"

// The liblzma options of settings for a match finder sized for windowSize, without
// the end-marker choice.
lzma_options_lzma LiblzmaOptions(const CEncoderSettings& settings, uint32_t windowSize);
// Gives liblzma's big tables whole pages (and so huge pages where the system has them).
const lzma_allocator* LiblzmaPageAllocator();

class CLiblzmaEncoderBackend final : public IEncoderBackend {
 public:
  static bool Serves(const CEncoderSettings& settings);

  CLiblzmaEncoderBackend() = default;
  CLiblzmaEncoderBackend(const CLiblzmaEncoderBackend&) = delete;
  CLiblzmaEncoderBackend& operator=(const CLiblzmaEncoderBackend&) = delete;
  ~CLiblzmaEncoderBackend() override;

  HRESULT Encode(const CEncoderSettings& settings, const CInputShape& input, IReadStream* in, COutBuffer& out,
                 ICoderProgress* progress) override;

  HRESULT Prepare(const CEncoderSettings& settings, const CInputShape& input) override;

 private:
  static constexpr uint32_t kInBlockSize = uint32_t{1} << 20;
  static constexpr uint32_t kNoMatchFinder = ~uint32_t{0};

  lzma_stream stream_ = LZMA_STREAM_INIT;
  uint32_t streamMatchFinder_ = kNoMatchFinder;
  uint8_t* inBlock_ = nullptr;
};
