#include "codec/lzma_decoder.h"

#include <algorithm>
#include <new>

#include "LzmaDec.h"
#include "base/block_alloc.h"
#include "codec/property_block.h"
#include "codec/window_size.h"

namespace {
constexpr uint64_t kChunkSize = 1u << 18;
// Decoded bytes are handed to the output stream in pieces of about this size.
constexpr size_t kOutputWriteSize = 1u << 18;

void* AllocProbabilities(void*, size_t size) { return AllocBlock(size); }
void FreeProbabilities(void*, void* block) { FreeBlock(block); }
}  // namespace

struct CLzmaDecoder::ReferenceDecoder {
  ReferenceDecoder() { LzmaDec_Construct(&decoder); }
  ~ReferenceDecoder() { LzmaDec_FreeProbs(&decoder, &allocator); }

  CLzmaDec decoder;
  ISzAlloc allocator{AllocProbabilities, FreeProbabilities};
};

CLzmaDecoder::CLzmaDecoder() : state_(new (std::nothrow) ReferenceDecoder) {
  if (!state_) throw CNewException();
}

CLzmaDecoder::~CLzmaDecoder() = default;

HRESULT CLzmaDecoder::QueryInterface(const InterfaceId& iid, void** object) {
  return AnswerQuery(iid, object,
                     {{IID_IDecoderSetProperties, static_cast<IDecoderSetProperties*>(this)},
                      {IID_ICoderSetInStream, static_cast<ICoderSetInStream*>(this)},
                      {IID_ICoderSetOutSize, static_cast<ICoderSetOutSize*>(this)}});
}

HRESULT CLzmaDecoder::SetPropertyBlock(const uint8_t* data, uint32_t size) {
  uint32_t lc, lp, pb, dictionarySize;
  if (!DecodePropertyBlock(data, size, &lc, &lp, &pb, &dictionarySize)) return E_INVALIDARG;
  if (dictionarySize == 0) dictionarySize = 1;

  // The reference decoder takes the standard, unmasked block.
  Byte plain[LZMA_PROPS_SIZE] = {static_cast<Byte>((pb * 5 + lp) * 9 + lc)};
  for (int i = 0; i < 4; i++) plain[1 + i] = static_cast<Byte>(dictionarySize >> (8 * i));

  hasProperties_ = false;
  const SRes allocated = LzmaDec_AllocateProbs(&state_->decoder, plain, LZMA_PROPS_SIZE, &state_->allocator);
  if (allocated != SZ_OK) return allocated == SZ_ERROR_MEM ? E_OUTOFMEMORY : E_INVALIDARG;
  if (!input_.Allocate()) return E_OUTOFMEMORY;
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
  // The library raises small dictionaries to its own minimum; the distance check
  // must use the size the property block gives.
  state_->decoder.prop.dicSize = dictionarySize_;
  LzmaDec_Init(&state_->decoder);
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
  CLzmaDec& decoder = state_->decoder;
  decoder.dic = window_.Buffer();
  decoder.dicBufSize = window_.Size();
  const size_t limit =
      window_.Position() + static_cast<size_t>(std::min<uint64_t>(maxBytes, window_.Size() - window_.Position()));
  for (;;) {
    input_.Fill();
    decoder.dicPos = window_.Position();
    SizeT consumed = input_.Available();
    ELzmaStatus status;
    const SRes result = LzmaDec_DecodeToDic(&decoder, limit, input_.Data(), &consumed, LZMA_FINISH_ANY, &status);
    input_.Consume(consumed);
    decodedSize_ += decoder.dicPos - window_.Position();
    window_.SetPosition(decoder.dicPos);
    if (result != SZ_OK) return S_FALSE;
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
      streamFinished_ = true;
      // A marker before a known size is damage (or a forged size), not a shorter
      // file; one exactly at the size is allowed.
      return outSizeKnown_ && decodedSize_ != outSize_ ? S_FALSE : S_OK;
    }
    if (decoder.dicPos == limit) {
      streamFinished_ = outSizeKnown_ && decodedSize_ == outSize_;
      return S_OK;
    }
    // The decoder stops short of the limit only to ask for more input; at the end
    // of the input that is a truncated stream.
    if (status != LZMA_STATUS_NEEDS_MORE_INPUT || input_.Available() != 0 || input_.AtEnd()) return S_FALSE;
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
  } catch (...) {
    result = S_FALSE;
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
