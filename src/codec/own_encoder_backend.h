// The back end of the project's own encoder (the encoder library: its match
// finders and parsers), whose decisions the serial coder of the grouped coding
// codes into the stream, so one stream and the groups share one coding path. It
// serves every setting the encoder accepts, lc + lp above 4 and dictionaries
// below 4096 bytes included. The match finder is kept from stream to stream while
// the settings that shape it stay the same (restarted for each); Prepare builds it
// and the next stream's parser and model, which that stream uses up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/encoder_backend.h"
#include "codec/encoder_settings.h"
#include "encoder/lzma_stream_encoder.h"

// The encoder's settings for the codec's, with a finder sized for windowSize.
encoder::CStreamEncoderSettings OwnEncoderSettings(const CEncoderSettings& settings, uint32_t windowSize);

// Ends the run where a decision of the encoder failed the serial coder's check
// against the input (one stream or the groups): the run fails with its message
// and, as on every failure, the output is not kept.
[[noreturn]] void FailRefusedDecision();

class COwnEncoderBackend final : public IEncoderBackend {
 public:
  COwnEncoderBackend();
  COwnEncoderBackend(const COwnEncoderBackend&) = delete;
  COwnEncoderBackend& operator=(const COwnEncoderBackend&) = delete;
  ~COwnEncoderBackend() override;

  HRESULT Encode(const CEncoderSettings& settings, const CInputShape& input, IReadStream* in, COutBuffer& out,
                 ICoderProgress* progress) override;
  HRESULT Prepare(const CEncoderSettings& settings, const CInputShape& input) override;

 private:
  struct CCoding;
  static constexpr uint32_t kInBlockSize = uint32_t{1} << 20;

  HRESULT ReadBlock(IReadStream* in, size_t* size, bool* ended);
  HRESULT Run(CCoding& coding, IReadStream* in, COutBuffer& out, ICoderProgress* progress);

  std::unique_ptr<encoder::CMatchFinder> finder_;
  std::unique_ptr<CCoding> prepared_;  // borrows finder_, so it is declared after it and goes first
  CEncoderSettings preparedSettings_;
  uint32_t preparedWindow_ = 0;
  uint8_t* inBlock_ = nullptr;
};
