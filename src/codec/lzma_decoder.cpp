#include "codec/lzma_decoder.h"

#include <algorithm>
#include <new>

#include "base/block_alloc.h"
#include "codec/property_block.h"
#include "codec/window_size.h"

namespace {
constexpr uint64_t kChunkSize = 1u << 18;
// Decoded bytes are handed to the output stream in pieces of about this size.
constexpr size_t kOutputWriteSize = 1u << 18;
static_assert(lzma::kDecoderLookahead <= CDecoderInputBuffer::kMostWanted, "the input buffer keeps a lookahead");
}  // namespace

void CLzmaDecoder::CProbabilityBlock::operator()(lzma::Probability* block) const { FreeBlock(block); }

CLzmaDecoder::CLzmaDecoder() = default;

CLzmaDecoder::~CLzmaDecoder() = default;

HRESULT CLzmaDecoder::QueryInterface(const InterfaceId& iid, void** object) {
  return AnswerQuery(iid, object,
                     {{IID_IDecoderSetProperties, static_cast<IDecoderSetProperties*>(this)},
                      {IID_ICoderSetInStream, static_cast<ICoderSetInStream*>(this)},
                      {IID_ICoderSetOutSize, static_cast<ICoderSetOutSize*>(this)}});
}

HRESULT CLzmaDecoder::SetPropertyBlock(const uint8_t* data, uint32_t size) {
  lzma::CModelShape shape;
  uint32_t dictionarySize;
  if (!DecodePropertyBlock(data, size, &shape.lc, &shape.lp, &shape.pb, &dictionarySize)) return E_INVALIDARG;
  if (dictionarySize == 0) dictionarySize = 1;

  hasProperties_ = false;
  core_.reset();
  const size_t count = lzma::DecoderProbabilityCount(shape.lc, shape.lp);
  if (count != probabilityCount_) {
    probabilities_.reset(static_cast<lzma::Probability*>(AllocBlock(count * sizeof(lzma::Probability))));
    probabilityCount_ = probabilities_ ? count : 0;
    if (!probabilities_) return E_OUTOFMEMORY;
  }
  core_.reset(new (std::nothrow) lzma::CDecoderCore(shape, dictionarySize, probabilities_.get()));
  if (!core_ || !input_.Allocate()) return E_OUTOFMEMORY;
  dictionarySize_ = dictionarySize;
  hasProperties_ = true;
  return S_OK;
}

HRESULT CLzmaDecoder::AttachInStream(IReadStream* in) {
  input_.Attach(in);
  return S_OK;
}

HRESULT CLzmaDecoder::DetachInStream() {
  input_.Detach();
  return S_OK;
}

HRESULT CLzmaDecoder::SetOutSize(const uint64_t* outSize) {
  outSizeKnown_ = outSize && *outSize != kUnknownLength;
  outSize_ = outSizeKnown_ ? *outSize : 0;
  decodedSize_ = 0;
  streamFinished_ = false;
  return S_OK;
}

HRESULT CLzmaDecoder::StartStream() {
  // A known size below the dictionary never reaches back further than itself, so
  // a window of that size serves, whatever dictionary the header claims.
  const uint64_t dictionaryWindow = std::max(dictionarySize_, kMinWindowSize);
  const uint64_t windowLimit = outSizeKnown_ && outSize_ < dictionaryWindow
                                   ? std::max<uint64_t>(outSize_, kMinWindowSize)
                                   : dictionaryWindow;
  if (!window_.Start(static_cast<size_t>(windowLimit))) return E_OUTOFMEMORY;
  core_->Reset();
  return S_OK;
}

uint64_t CLzmaDecoder::StepLimit() const {
  return outSizeKnown_ ? std::min(kChunkSize, outSize_ - decodedSize_) : kChunkSize;
}

HRESULT CLzmaDecoder::DecodeStep(uint64_t maxBytes) {
  if (maxBytes == 0) {
    streamFinished_ = true;
    return S_OK;
  }
  const size_t start = window_.Position();
  lzma::CDecoderWindow window{window_.Buffer(), window_.Size(), start,
                              start + static_cast<size_t>(std::min<uint64_t>(maxBytes, window_.Size() - start))};
  for (;;) {
    input_.FillAtLeast(lzma::kDecoderLookahead);
    size_t consumed = 0;
    const lzma::EDecodeResult result =
        core_->Decode(&window, input_.Data(), input_.Available(), input_.AtEnd(), &consumed);
    input_.Consume(consumed);
    decodedSize_ += window.position - window_.Position();
    window_.SetPosition(window.position);
    if (result == lzma::EDecodeResult::kDataError) return S_FALSE;
    if (result == lzma::EDecodeResult::kEndMarker) {
      streamFinished_ = true;
      // A marker before a known size is damage (or a forged size), not a shorter
      // file; one exactly at the size is allowed.
      return outSizeKnown_ && decodedSize_ != outSize_ ? S_FALSE : S_OK;
    }
    if (window.position == window.limit) {
      streamFinished_ = outSizeKnown_ && decodedSize_ == outSize_;
      return S_OK;
    }
    // Short of the limit, the decoder wants more input than there is; with the
    // whole input given it fails the stream instead, so this cannot repeat.
    if (input_.AtEnd()) return S_FALSE;
  }
}

HRESULT CLzmaDecoder::DecodeIntoOutStream() {
  HRESULT result = S_OK;
  try {
    result = StartStream();
    while (result == S_OK && !streamFinished_) {
      if (window_.IsFull()) {
        window_.Flush();
        if (!window_.MakeRoom()) {
          result = E_OUTOFMEMORY;
          break;
        }
      }
      result = DecodeStep(StepLimit());
      // Written while they are still in the processor's caches, decoded bytes cost
      // far less to hand over than a whole window copied out of memory at once.
      if (result == S_OK && window_.Pending() >= kOutputWriteSize) window_.Flush();
    }
    if (result == S_OK) {
      window_.Flush();
      return S_OK;
    }
  } catch (const CInBufferException& e) {
    result = e.Result();
  } catch (const CLZOutWindowException& e) {
    return e.Result();  // the output is broken: nothing more is written to it
  } catch (const CNewException&) {
    result = E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    result = E_OUTOFMEMORY;
  }
  // Whatever was decoded before the failure still reaches the output.
  try {
    window_.Flush();
  } catch (const CLZOutWindowException&) {
  }
  return result;
}

HRESULT CLzmaDecoder::Code(IReadStream* in, IWriteStream* out, const uint64_t*, const uint64_t* outSize,
                           ICoderProgress*) {
  if (!hasProperties_) return E_FAIL;
  AttachInStream(in);
  SetOutSize(outSize);
  window_.AttachOutStream(out);
  const HRESULT result = DecodeIntoOutStream();
  window_.DetachOutStream();
  DetachInStream();
  return result;
}
