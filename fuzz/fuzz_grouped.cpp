// Fuzzes the grouped coding with arbitrary data and settings: CLzmaEncoder on two
// thread counts must write the same bytes, and they must decode to the input
// through CLzmaDecoder and, for the settings liblzma can decode (lc + lp <= 4),
// through liblzma's raw LZMA1 decoder. The first bytes pick the settings, the two
// thread counts and the size of the input stream's reads; the rest is the data.
// Small dictionaries make many groups out of inputs of a few hundred KiB, so run it
// with -max_len=1048576 -len_control=0 (scripts/fuzz does) to reach them at once.
#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "codec/coder_interfaces.h"
#include "codec/encoder_settings.h"
#include "codec/lzma_decoder.h"
#include "codec/lzma_encoder.h"
#include "codec/property_block.h"
#include "memory_test_streams.h"

namespace {
constexpr size_t kSettingsBytes = 10;
constexpr uint32_t kLiblzmaMaxLiteralBits = 4;      // liblzma codes lc + lp <= 4 only
constexpr uint32_t kLiblzmaMinDictionary = 4096;  // a larger window decodes the same stream
constexpr uint32_t kMaxThreadsA = 8, kMaxThreadsB = 16;

void Require(bool condition) {
  if (!condition) std::abort();
}

struct CFuzzSettings {
  uint32_t lc, lp, pb, dictionarySize, fastBytes, algorithm, matchFinder, threadsA, threadsB, readPiece;
  bool endMarker, sizeHint;
};

CFuzzSettings PickSettings(const uint8_t* b) {
  CFuzzSettings s;
  // Mostly settings liblzma can encode, which the grouped coding serves; the rest
  // keep the one-stream coding and must come out the same on every thread count.
  if (b[0] & 0x80) {
    s.lc = b[0] % (kMaxLiteralContextBits + 1);
    s.lp = b[1] % (kMaxLiteralPosBits + 1);
  } else {
    s.lc = b[0] % (kLiblzmaMaxLiteralBits + 1);
    s.lp = b[1] % (kLiblzmaMaxLiteralBits + 1 - s.lc);
  }
  s.pb = b[2] % (kMaxPosBits + 1);
  // Powers of two from 4 KiB to 1 MiB, or sizes below and between them.
  s.dictionarySize = b[3] & 0x80 ? 1 + (static_cast<uint32_t>(b[3] & 0x7F) << 8 | b[4]) : 1u << (12 + b[3] % 9);
  s.fastBytes = kMinFastBytes + b[5] % (kMaxFastBytes - kMinFastBytes + 1);
  s.algorithm = b[6] % 3;
  s.matchFinder = (b[6] >> 2) % kMatchFinderCount;
  s.endMarker = b[7] & 1;
  s.sizeHint = b[7] & 2;
  s.readPiece = b[7] >> 2 == 0 ? UINT32_MAX : 1u << (b[7] >> 2) % 21;
  s.threadsA = b[8] % (kMaxThreadsA + 1);  // 0: one per processor
  s.threadsB = 1 + b[9] % kMaxThreadsB;
  return s;
}

std::vector<uint8_t> Encode(const CFuzzSettings& s, uint32_t threads, const std::vector<uint8_t>& original) {
  CRefPtr<CLzmaEncoder> encoder = new CLzmaEncoder;
  const uint32_t ids[] = {kPropDictSize,  kPropPosBits,   kPropLiteralContextBits, kPropLiteralPosBits,
                          kPropAlgorithm, kPropFastBytes, kPropMatchFinder,        kPropEndMarker,
                          kPropThreads};
  const PropertyValue values[] = {
      PropertyValue::UInt32(s.dictionarySize), PropertyValue::UInt32(s.pb),
      PropertyValue::UInt32(s.lc),             PropertyValue::UInt32(s.lp),
      PropertyValue::UInt32(s.algorithm),      PropertyValue::UInt32(s.fastBytes),
      PropertyValue::Text(kMatchFinderNames[s.matchFinder]), PropertyValue::Bool(s.endMarker),
      PropertyValue::UInt32(threads)};
  Require(encoder->SetProperties(ids, values, sizeof(ids) / sizeof(ids[0])) == S_OK);
  CRefPtr<CTestReadStream> plain = new CTestReadStream(original);
  plain->pieceSize = s.readPiece;
  CRefPtr<CTestWriteStream> compressed = new CTestWriteStream;
  const uint64_t inSize = original.size();
  Require(encoder->Code(plain, compressed, s.sizeHint ? &inSize : nullptr, nullptr, nullptr) == S_OK);
  return compressed->written;
}

void CheckDecodes(const CFuzzSettings& s, const std::vector<uint8_t>& stream, const std::vector<uint8_t>& original) {
  uint8_t block[kPropertyBlockSize];
  EncodePropertyBlock(s.lc, s.lp, s.pb, s.dictionarySize, block);
  CRefPtr<CLzmaDecoder> decoder = new CLzmaDecoder;
  Require(decoder->SetPropertyBlock(block, kPropertyBlockSize) == S_OK);
  CRefPtr<CTestReadStream> packed = new CTestReadStream(stream);
  CRefPtr<CTestWriteStream> decoded = new CTestWriteStream;
  decoded->acceptLimit = original.size() + 1;
  // With an end marker the decoder is told nothing of the size and must find the marker.
  const uint64_t outSize = s.endMarker ? ~uint64_t{0} : original.size();
  Require(decoder->Code(packed, decoded, nullptr, &outSize, nullptr) == S_OK);
  Require(decoded->written == original);
}

void CheckLiblzmaDecodes(const CFuzzSettings& s, const std::vector<uint8_t>& stream,
                         const std::vector<uint8_t>& original) {
  if (s.lc + s.lp > kLiblzmaMaxLiteralBits) return;
  lzma_options_lzma options{};
  options.lc = s.lc;
  options.lp = s.lp;
  options.pb = s.pb;
  options.dict_size = std::max(s.dictionarySize, kLiblzmaMinDictionary);
  // The size is always given; the marker is then allowed and, when written, required
  // by the check of the consumed input below.
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(options, original.size());
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream decoder = LZMA_STREAM_INIT;
  Require(lzma_raw_decoder(&decoder, filters) == LZMA_OK);
  std::vector<uint8_t> decoded(original.size() + 1);
  decoder.next_in = stream.data();
  decoder.avail_in = stream.size();
  decoder.next_out = decoded.data();
  decoder.avail_out = decoded.size();
  const lzma_ret result = lzma_code(&decoder, LZMA_FINISH);
  const size_t produced = decoded.size() - decoder.avail_out;
  const size_t unread = decoder.avail_in;
  lzma_end(&decoder);
  Require(result == LZMA_STREAM_END);
  Require(unread == 0);
  decoded.resize(produced);
  Require(decoded == original);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSettingsBytes) return 0;
  const CFuzzSettings settings = PickSettings(data);
  const std::vector<uint8_t> original(data + kSettingsBytes, data + size);
  const std::vector<uint8_t> stream = Encode(settings, settings.threadsA, original);
  Require(Encode(settings, settings.threadsB, original) == stream);
  CheckDecodes(settings, stream, original);
  CheckLiblzmaDecodes(settings, stream, original);
  return 0;
}
