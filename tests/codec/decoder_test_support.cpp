#include "decoder_test_support.h"

#include <lzma.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "codec/lzma_decoder.h"
#include "codec/property_block.h"

Bytes EncodeWithLiblzma(const Bytes& data, const CRawStreamOptions& options) {
  lzma_options_lzma lzmaOptions;
  if (lzma_lzma_preset(&lzmaOptions, 6)) throw std::runtime_error("lzma preset");
  lzmaOptions.lc = options.lc;
  lzmaOptions.lp = options.lp;
  lzmaOptions.pb = options.pb;
  lzmaOptions.dict_size = options.dictionarySize;
  lzmaOptions.ext_flags = options.endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzmaOptions.ext_size_low = UINT32_MAX;
  lzmaOptions.ext_size_high = UINT32_MAX;
  if (options.presetDictionary) {
    lzmaOptions.preset_dict = options.presetDictionary->data();
    lzmaOptions.preset_dict_size = static_cast<uint32_t>(options.presetDictionary->size());
  }
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &lzmaOptions}, {LZMA_VLI_UNKNOWN, nullptr}};

  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_encoder");
  Bytes encoded(data.size() + data.size() / 2 + 1024);
  stream.next_in = data.data();
  stream.avail_in = data.size();
  stream.next_out = encoded.data();
  stream.avail_out = encoded.size();
  const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
  encoded.resize(encoded.size() - stream.avail_out);
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("lzma_code " + std::to_string(ret));
  return encoded;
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
  if (result == S_OK) result = decoder->Code(in, out, nullptr, outSize, nullptr);
  return {result, out->written};
}
