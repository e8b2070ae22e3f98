/*
 * Runs the reference LZMA library over one stream, bridging its C callbacks to the program's
 * streams. Encode and Prepare both set up the handle through UseProps, which keeps it and its
 * tables while the sizing properties match. During LzmaEnc_Encode the library pulls input through
 * ReadInput, pushes coded bytes through WriteOutput into the output buffer and reports through
 * ForwardProgress. Each of these stores a failing HRESULT in the context, and ResultOf fetches it
 * back by the library's error code.
 */
#include "codec/reference_encoder_backend.h"

#include <algorithm>
#include <cstddef>

namespace {

// The library's callbacks are C: nothing may be thrown through them, so every
// failure is stored here and the library is told only that the call failed.
struct CCallbackContext {
  ISeqInStream inFace;
  ISeqOutStream outFace;
  ICompressProgress progressFace;

  IReadStream* in;
  COutBuffer* out;
  ICoderProgress* progress;

  uint64_t inputRead = 0;
  // Set only once a read returns 0 bytes; a short read does not end the input.
  bool inputEnded = false;
  HRESULT readResult = S_OK;
  HRESULT writeResult = S_OK;
  HRESULT progressResult = S_OK;
};

// Steps back from the member's address to the context around it, so the face must be the one
// inside a CCallbackContext.
CCallbackContext* ContextOf(ISeqInStream* face) {
  return reinterpret_cast<CCallbackContext*>(reinterpret_cast<char*>(face) - offsetof(CCallbackContext, inFace));
}
CCallbackContext* ContextOf(ISeqOutStream* face) {
  return reinterpret_cast<CCallbackContext*>(reinterpret_cast<char*>(face) - offsetof(CCallbackContext, outFace));
}
CCallbackContext* ContextOf(ICompressProgress* face) {
  return reinterpret_cast<CCallbackContext*>(reinterpret_cast<char*>(face) -
                                             offsetof(CCallbackContext, progressFace));
}

SRes ReadInput(void* face, void* data, size_t* size) {
  CCallbackContext* context = ContextOf(static_cast<ISeqInStream*>(face));
  uint32_t got = 0;
  // The library's size_t request is cut to what the 32-bit parameter can carry; the rest comes
  // with later reads.
  const HRESULT result =
      context->in->ReadPartial(data, static_cast<uint32_t>(std::min<size_t>(*size, UINT32_MAX)), &got);
  if (result != S_OK) {
    context->readResult = result;
    *size = 0;
    return SZ_ERROR_READ;
  }
  *size = got;
  context->inputRead += got;
  if (got == 0) context->inputEnded = true;
  return SZ_OK;
}

size_t WriteOutput(void* face, const void* data, size_t size) {
  CCallbackContext* context = ContextOf(static_cast<ISeqOutStream*>(face));
  try {
    // Put writes to the stream only when the block fills, so a write failure can surface calls
    // after the bytes it concerns.
    context->out->Put(static_cast<const uint8_t*>(data), size);
  } catch (const COutBufferException& e) {
    context->writeResult = e.result;
    // A count below size is how the library learns that the write failed; it then ends with
    // SZ_ERROR_WRITE.
    return 0;
  }
  return size;
}

SRes ForwardProgress(void* face, UInt64 inSize, UInt64 outSize) {
  CCallbackContext* context = ContextOf(static_cast<ICompressProgress*>(face));
  // A step that used up the input is the last one and gets no report.
  if (context->inputEnded && inSize >= context->inputRead) return SZ_OK;
  // Copied because UInt64 and uint64_t may be distinct types, whose pointers do not convert.
  const uint64_t inSoFar = inSize;
  const uint64_t outSoFar = outSize;
  const HRESULT result = context->progress->ReportProgress(&inSoFar, &outSoFar);
  if (result != S_OK) {
    context->progressResult = result;
    return SZ_ERROR_PROGRESS;
  }
  return SZ_OK;
}

SRes ReadNothing(void*, void*, size_t* size) {
  *size = 0;
  // Success with a size of 0 means end of input to the library.
  return SZ_OK;
}
size_t Discard(void*, const void*, size_t size) { return size; }

// A change in pb, algo, mc or writeEndMark alone is not seen here and keeps the handle.
bool SameSizing(const CLzmaEncProps& a, const CLzmaEncProps& b) {
  return a.dictSize == b.dictSize && a.lc == b.lc && a.lp == b.lp && a.fb == b.fb && a.btMode == b.btMode &&
         a.numHashBytes == b.numHashBytes;
}

CLzmaEncProps ReferenceProps(const CEncoderSettings& settings, uint32_t windowSize) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.dictSize = windowSize;
  props.lc = static_cast<int>(settings.lc);
  props.lp = static_cast<int>(settings.lp);
  props.pb = static_cast<int>(settings.pb);
  // The thorough search stays at 1 too; it differs only in mc below.
  props.algo = settings.fastMode ? 0 : 1;
  props.fb = static_cast<int>(settings.fastBytes);
  switch (settings.matchFinder) {
    case kMatchFinderBT2:
    case kMatchFinderPAT2:
    case kMatchFinderPAT2H:
    case kMatchFinderPAT2R:
      props.btMode = 1;
      props.numHashBytes = 2;
      break;
    case kMatchFinderBT3:
    case kMatchFinderPAT3H:
      props.btMode = 1;
      props.numHashBytes = 3;
      break;
    case kMatchFinderHC3:
      props.btMode = 0;
      props.numHashBytes = 3;
      break;
    case kMatchFinderHC4:
      props.btMode = 0;
      props.numHashBytes = 4;
      break;
    default:
      props.btMode = 1;
      props.numHashBytes = 4;
      break;
  }
  // 0 lets the library pick its usual match cycles from fb and the tree mode.
  props.mc = settings.thoroughSearch ? ThoroughSearchDepth(settings.matchFinder) : 0;
  props.writeEndMark = settings.endMarker ? 1 : 0;
  // With one thread the library runs its match finder, and with it the read callback, on the
  // calling thread.
  props.numThreads = 1;
  return props;
}

HRESULT ResultOf(SRes res, const CCallbackContext& context) {
  switch (res) {
    case SZ_OK:
      return S_OK;
    case SZ_ERROR_MEM:
      return E_OUTOFMEMORY;
    case SZ_ERROR_READ:
      return context.readResult;
    case SZ_ERROR_WRITE:
      return context.writeResult;
    case SZ_ERROR_PROGRESS:
      return context.progressResult;
    default:
      return E_FAIL;
  }
}

}  // namespace

CReferenceEncoderBackend::~CReferenceEncoderBackend() {
  if (handle_) LzmaEnc_Destroy(handle_, &smallAlloc_, &bigAlloc_);
}

void CReferenceEncoderBackend::DropHandle() {
  LzmaEnc_Destroy(handle_, &smallAlloc_, &bigAlloc_);
  // Makes UseProps create a new handle and keeps the destructor from destroying this one twice.
  handle_ = nullptr;
}

HRESULT CReferenceEncoderBackend::UseProps(const CLzmaEncProps& props) {
  if (handle_ && !SameSizing(props, handleProps_)) DropHandle();
  if (!handle_) {
    handle_ = LzmaEnc_Create(&smallAlloc_);
    if (!handle_) return E_OUTOFMEMORY;
  }
  // Set for a kept handle too, since properties outside SameSizing may differ from the last
  // stream's.
  if (LzmaEnc_SetProps(handle_, &props) != SZ_OK) return E_FAIL;
  handleProps_ = props;
  return S_OK;
}

HRESULT CReferenceEncoderBackend::Encode(const CEncoderSettings& settings, const CInputShape& input, IReadStream* in,
                                         COutBuffer& out, ICoderProgress* progress) {
  HRESULT result = UseProps(ReferenceProps(settings, input.windowSize));
  if (result != S_OK) return result;

  CCallbackContext context{{ReadInput}, {WriteOutput}, {ForwardProgress}, in, &out, progress};
  // Without a progress object the library gets no progress face, so ForwardProgress never meets a
  // null pointer.
  const SRes res = LzmaEnc_Encode(handle_, &context.outFace, &context.inFace,
                                  progress ? &context.progressFace : nullptr, &smallAlloc_, &bigAlloc_);
  result = ResultOf(res, context);
  // A failed stream may leave the handle half way; the next one starts afresh.
  if (result != S_OK) {
    DropHandle();
    return result;
  }
  // Sends the last, partly filled block. If this throws, the handle is kept, as the library itself
  // finished the stream.
  out.Flush();
  return S_OK;
}

HRESULT CReferenceEncoderBackend::Prepare(const CEncoderSettings& settings, const CInputShape& input) {
  const HRESULT result = UseProps(ReferenceProps(settings, input.windowSize));
  if (result != S_OK) return result;
  // The library builds its match finder on the first stream a handle codes and
  // keeps it for the next: an empty stream into nowhere builds it now.
  ISeqInStream nothing{ReadNothing};
  ISeqOutStream nowhere{Discard};
  const SRes res = LzmaEnc_Encode(handle_, &nowhere, &nothing, nullptr, &smallAlloc_, &bigAlloc_);
  if (res == SZ_OK) return S_OK;
  DropHandle();
  return res == SZ_ERROR_MEM ? E_OUTOFMEMORY : E_FAIL;
}
