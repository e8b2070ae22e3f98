// The stream decoder of the LZMA binding: CLzmaDecoder reads raw LZMA data from an
// IReadStream and writes the decoded bytes to an IWriteStream (Code), decoding
// with the project's own decoder (lzma/decoder_core.h) through the input buffer
// and the output window. It is configured from the masked five-byte property
// block, decodes one new stream per Code call, and turns every failure into a
// result code: S_FALSE for corrupt or truncated data, the stream's own result for
// a failed read or write. Its memory is the window (the dictionary at most), the
// 1 MiB input block and the probabilities.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/coder_interfaces.h"
#include "codec/decoder_input_buffer.h"
#include "codec/decoder_output_window.h"
#include "lzma/decoder_core.h"
#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

class CLzmaDecoder final
    : public CUnknownImpl<IStreamCoder, IDecoderSetProperties, ICoderSetInStream, ICoderSetOutSize> {
 public:
  CLzmaDecoder();

  HRESULT QueryInterface(const InterfaceId& iid, void** object) override;

  // Decodes one stream from the input's current position. outSize null or all ones
  // means unknown: the stream must then end with the end marker. A known size stops
  // decoding there without looking for a marker; a marker before it ends the
  // stream early with S_OK. inSize and progress are not used. Without a property
  // block the result is E_FAIL.
  HRESULT Code(IReadStream* in, IWriteStream* out, const uint64_t* inSize, const uint64_t* outSize,
               ICoderProgress* progress) override;

  // Takes the masked property block; E_INVALIDARG when it does not parse,
  // E_OUTOFMEMORY when the decoder's buffers cannot be allocated.
  HRESULT SetPropertyBlock(const uint8_t* data, uint32_t size) override;

  HRESULT AttachInStream(IReadStream* in) override;
  HRESULT DetachInStream() override;
  // Stores the expected output size (null: unknown) and starts a new stream.
  HRESULT SetOutSize(const uint64_t* outSize) override;

 private:
  ~CLzmaDecoder() override;

  // Sizes the window for the current settings and output size and resets the
  // range decoder and its probabilities.
  HRESULT StartStream();
  // The most the next step may decode: one chunk, less when a known size is near.
  uint64_t StepLimit() const;
  // Decodes up to maxBytes into the window, never past its end; S_FALSE for
  // corrupt or truncated data. Raises CInBufferException.
  HRESULT DecodeStep(uint64_t maxBytes);
  // The body of Code: decodes the whole stream through the window into the
  // attached output stream.
  HRESULT DecodeIntoOutStream();

  // The probabilities live in a block of their own, sized for the settings.
  struct CProbabilityBlock {
    void operator()(lzma::Probability* block) const;
  };
  std::unique_ptr<lzma::Probability, CProbabilityBlock> probabilities_;
  size_t probabilityCount_ = 0;
  std::unique_ptr<lzma::CDecoderCore> core_;
  bool hasProperties_ = false;
  uint32_t dictionarySize_ = 0;

  CDecoderInputBuffer input_;
  CDecoderOutputWindow window_;

  bool outSizeKnown_ = false;
  uint64_t outSize_ = 0;
  uint64_t decodedSize_ = 0;  // bytes decoded in the current stream
  bool streamFinished_ = false;
};
