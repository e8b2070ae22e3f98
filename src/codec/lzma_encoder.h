// CLzmaEncoder, the reference-counted LZMA encoder object: it takes its settings as
// coder properties, writes them as the masked property block, and turns an input
// stream into raw LZMA data on an output stream, one complete independent stream per
// Code call. liblzma codes wherever it can serve the settings, the project's own
// encoder the rest; which one ran cannot be seen from outside. With
// kPropOwnEncoder set, the project's own encoder codes every setting. With kPropThreads set, inputs of more than one group go to the grouped
// coding on several threads instead (where liblzma serves the settings). The coder
// state and buffers built by one Code call are kept for the next while the
// settings that size them stay the same, so Prepare can build them before the
// caller opens its output.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/coder_interfaces.h"
#include "codec/encoder_settings.h"
#include "codec/out_buffer.h"

class IEncoderBackend;
struct CInputShape;

class CLzmaEncoder final
    : public CUnknownImpl<IStreamCoder, ICoderSetOutStream, ICoderSetProperties, ICoderWriteProperties> {
 public:
  CLzmaEncoder();
  ~CLzmaEncoder() override;

  HRESULT QueryInterface(const InterfaceId& iid, void** object) override;

  // inSize and outSize are hints only. When inSize is known and below the dictionary
  // size, the match finder is sized for the input; the property block still carries
  // the dictionary size that was set. Progress is reported about every 4096 input
  // bytes, never after the step that used up the input.
  HRESULT Code(IReadStream* in, IWriteStream* out, const uint64_t* inSize, const uint64_t* outSize,
               ICoderProgress* progress) override;

  // Builds what Code would build for the current settings and this size hint (the
  // output block, and the back end's coder, match finder and buffers) and keeps it
  // for the next Code with the same settings and hint; for the grouped coding, its
  // threads with their encoders and buffers. E_OUTOFMEMORY when an allocation fails.
  HRESULT Prepare(const uint64_t* inSize);

  // The memory the grouped coding may take (none given: no limit); its thread
  // count is lowered to fit, and where one thread does not fit Prepare and Code
  // give E_OUTOFMEMORY.
  void SetMemoryLimit(uint64_t bytes) { settings_.memoryLimit = bytes; }

  // Used by Code for its own output buffering.
  HRESULT AttachOutStream(IWriteStream* out) override;
  HRESULT DetachOutStream() override;

  // Applies the pairs in order; the first refused pair ends the call with
  // E_INVALIDARG, leaving the pairs before it applied.
  HRESULT SetProperties(const uint32_t* ids, const PropertyValue* values, uint32_t count) override;

  // The masked property block of the current lc, lp, pb and dictionary size, in one Write.
  HRESULT WriteProperties(IWriteStream* out) override;

 private:
  HRESULT SetProperty(uint32_t id, const PropertyValue& value);
  enum class EBackend { kNone, kLiblzma, kOwn, kGrouped };
  EBackend BackendFor(const uint64_t* inSize) const;
  // A new back end of that kind, or null when memory runs out.
  static IEncoderBackend* NewBackend(EBackend kind);
  // The back end for an input of that size, made if it is not the one held (the
  // held one is dropped), and what it is told of the input.
  HRESULT SelectBackend(const uint64_t* inSize, CInputShape* input);
  HRESULT PrepareBackends(const uint64_t* inSize);
  HRESULT CodeWithBackend(IReadStream* in, const uint64_t* inSize, ICoderProgress* progress);

  CEncoderSettings settings_;
  COutBuffer outBuffer_;
  std::unique_ptr<IEncoderBackend> backend_;
  EBackend backendKind_ = EBackend::kNone;
};
