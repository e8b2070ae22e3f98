/*
 * Supplies the decoder suites with input and a single way to run it. Streams come from liblzma,
 * independent of the program's own encoder, while the block comes from the program's property
 * code. DecodeStream puts both through a fresh decoder, so no state passes from one call to the
 * next.
 */
#include "decoder_test_support.h"

#include <lzma.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "codec/lzma_decoder.h"
#include "codec/property_block.h"
#include "liblzma_raw.h"

Bytes EncodeWithLiblzma(const Bytes& data, const CRawStreamOptions& options) {
  lzma_options_lzma lzmaOptions;
  // The preset fills every field and returns true on failure; it must run before the options below
  // override it.
  if (lzma_lzma_preset(&lzmaOptions, 6)) throw std::runtime_error("lzma preset");
  lzmaOptions.lc = options.lc;
  lzmaOptions.lp = options.lp;
  lzmaOptions.pb = options.pb;
  lzmaOptions.dict_size = options.dictionarySize;
  // An unknown size, all ones in both halves, lets this flag alone decide whether the end marker
  // is written.
  lzmaOptions.ext_flags = options.endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzmaOptions.ext_size_low = UINT32_MAX;
  lzmaOptions.ext_size_high = UINT32_MAX;
  if (options.presetDictionary) {
    lzmaOptions.preset_dict = options.presetDictionary->data();
    lzmaOptions.preset_dict_size = static_cast<uint32_t>(options.presetDictionary->size());
  }
  CRawRun run = RunRawLiblzma(true, lzmaOptions, data, data.size() + data.size() / 2 + 1024);
  if (run.result != LZMA_STREAM_END) throw std::runtime_error("liblzma's encoder: " + std::to_string(run.result));
  return std::move(run.output);
}

Bytes MaskedPropertyBlock(uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionarySize) {
  Bytes block(kPropertyBlockSize);
  EncodePropertyBlock(lc, lp, pb, dictionarySize, block.data());
  return block;
}

CDecodeOutcome DecodeStream(const Bytes& block, const Bytes& stream, const uint64_t* outSize) {
  CRefPtr<CLzmaDecoder> decoder(new CLzmaDecoder);
  CRefPtr<CTestReadStream> in(new CTestReadStream(stream));
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  HRESULT result = decoder->SetPropertyBlock(block.data(), static_cast<uint32_t>(block.size()));
  // A refused block skips decoding, so its own result comes back with empty output.
  if (result == S_OK) result = decoder->Code(in, out, nullptr, outSize, nullptr);
  return {result, out->written};
}
