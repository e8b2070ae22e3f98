// The reference-encoder back end of the LZMA encoder, for the settings liblzma does
// not serve: lc + lp above 4, and dictionaries below 4096 bytes (which this encoder
// honours exactly: no match reaches back as far as the dictionary size). It is
// reached through the LzmaEnc.h interface only; the encoder handle is kept between
// streams and rebuilt only when the settings that size it change.
#pragma once

#include <LzmaEnc.h>

#include <cstdint>

#include "base/block_alloc.h"
#include "codec/encoder_backend.h"
#include "codec/encoder_settings.h"

class CReferenceEncoderBackend final : public IEncoderBackend {
 public:
  CReferenceEncoderBackend() = default;
  CReferenceEncoderBackend(const CReferenceEncoderBackend&) = delete;
  CReferenceEncoderBackend& operator=(const CReferenceEncoderBackend&) = delete;
  ~CReferenceEncoderBackend() override;

  HRESULT Encode(const CEncoderSettings& settings, const CInputShape& input, IReadStream* in, COutBuffer& out,
                 ICoderProgress* progress) override;

  HRESULT Prepare(const CEncoderSettings& settings, const CInputShape& input) override;

 private:
  static void* AllocSmall(void*, size_t size) { return AllocBlock(size); }
  static void FreeSmall(void*, void* block) { FreeBlock(block); }
  static void* AllocBig(void*, size_t size) { return AllocPages(size); }
  static void FreeBig(void*, void* block) { FreePages(block); }

  HRESULT UseProps(const CLzmaEncProps& props);
  void DropHandle();

  ISzAlloc smallAlloc_{AllocSmall, FreeSmall};
  ISzAlloc bigAlloc_{AllocBig, FreeBig};

  CLzmaEncHandle handle_ = nullptr;
  CLzmaEncProps handleProps_{};
};
