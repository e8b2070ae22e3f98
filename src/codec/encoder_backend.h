// The interface every one-stream back end of the LZMA encoder implements (liblzma,
// the reference encoder and the project's own encoder), so that CLzmaEncoder
// holds one back end and calls it without knowing which it is.
#pragma once

#include <cstdint>

#include "codec/coder_interfaces.h"
#include "codec/encoder_settings.h"
#include "codec/out_buffer.h"

class IEncoderBackend {
 public:
  virtual ~IEncoderBackend() = default;

  // Encodes the whole of in as one stream into out (flushed at the end), with a
  // match finder sized for windowSize (at most the dictionary size). Raises
  // COutBufferException when writing out fails.
  virtual HRESULT Encode(const CEncoderSettings& settings, uint32_t windowSize, IReadStream* in, COutBuffer& out,
                         ICoderProgress* progress) = 0;

  // Builds the coder, its match finder and its buffers for these settings and
  // windowSize, so that the next Encode with the same ones allocates nothing more.
  virtual HRESULT Prepare(const CEncoderSettings& settings, uint32_t windowSize) = 0;
};
