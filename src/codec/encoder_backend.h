// The interface every back end of the LZMA encoder implements (liblzma and the
// project's own encoder, each one stream on one thread,
// and the grouped coding on several), so that CLzmaEncoder holds one back end and
// calls it without knowing which it is.
#pragma once

#include <cstdint>

#include "codec/coder_interfaces.h"
#include "codec/encoder_settings.h"
#include "codec/out_buffer.h"

// What a back end is told of its input: the size when it is known (null when not),
// and the window a one-stream coder sizes its match finder for (at most the
// dictionary size, smaller for a short input).
struct CInputShape {
  const uint64_t* inSize;
  uint32_t windowSize;
};

class IEncoderBackend {
 public:
  virtual ~IEncoderBackend() = default;

  // Encodes the whole of in as one stream into out (flushed at the end). Raises
  // COutBufferException when writing out fails.
  virtual HRESULT Encode(const CEncoderSettings& settings, const CInputShape& input, IReadStream* in,
                         COutBuffer& out, ICoderProgress* progress) = 0;

  // Builds the coder, its match finders, threads and buffers for these settings
  // and input, so that the next Encode with the same ones allocates nothing more.
  virtual HRESULT Prepare(const CEncoderSettings& settings, const CInputShape& input) = 0;
};
