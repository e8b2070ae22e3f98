// Fuzzes the project's decoder on streams the encoder wrote and then damaged: the
// data coded with the settings the first bytes pick (lc + lp above 4 and
// dictionaries of a few bytes included, where the project's own encoder codes),
// then a bit flipped, the stream cut, both, or the stream decoded with other
// random properties. The decoder core in one call over all of it and CLzmaDecoder
// reading it in pieces must agree on the result and the bytes. An undamaged
// stream must give the data back: that is the oracle of the encoder's own
// decisions for every setting. Where liblzma takes the settings (lc + lp <= 4, a
// dictionary of a power of two from 4 KiB), its raw decoder is the oracle too:
// what it decodes, ours decodes to the same bytes. The first eight bytes pick the
// case; the rest is the data.
#include <lzma.h>

#include <vector>

#include "codec/encoder_settings.h"
#include "codec/lzma_encoder.h"
#include "fuzz_checks.h"
#include "lzma/decoder_core.h"

namespace {
constexpr size_t kSettingsBytes = 8;
// A stream decoded without a known size may run on past the data: this much room.
constexpr size_t kSpareRoom = 4096;

enum EDamage : uint32_t { kNone, kBitFlip, kCut, kFlipAndCut, kOtherProperties, kDamageKinds };

struct CFuzzCase {
  CStreamShape coded;
  CStreamShape decoded;
  uint32_t damage;
  uint32_t where;  // the bit flipped, the bytes left: a fraction of the stream in 65536ths
  uint32_t piece;  // the read size of CLzmaDecoder's input
};

uint32_t PickDictionary(uint8_t a, uint8_t b) {
  // Any size from 1 byte to 32 KiB, or powers of two up to 64 KiB.
  return a & 0x80 ? 1 + (static_cast<uint32_t>(a & 0x7F) << 8 | b) : 1u << (a % 17);
}

CFuzzCase PickCase(const uint8_t* b) {
  CFuzzCase c;
  c.coded.lc = b[0] % (kMaxLiteralContextBits + 1);
  c.coded.lp = b[1] % (kMaxLiteralPosBits + 1);
  c.coded.pb = b[2] % (kMaxPosBits + 1);
  c.coded.dictionarySize = PickDictionary(b[3], b[4]);
  c.coded.endMarker = b[5] & 1;
  c.damage = (b[5] >> 1) % kDamageKinds;
  c.where = static_cast<uint32_t>(b[6]) << 8 | b[7];
  c.piece = 1 + ((b[5] >> 4) * 977u + b[7]) % 70000;
  c.decoded = c.coded;
  if (c.damage == kOtherProperties) {
    c.decoded.lc = b[6] % (kMaxLiteralContextBits + 1);
    c.decoded.lp = (b[6] >> 4) % (kMaxLiteralPosBits + 1);
    c.decoded.pb = b[7] % (kMaxPosBits + 1);
    c.decoded.dictionarySize = PickDictionary(b[7], b[6]);
  }
  return c;
}

std::vector<uint8_t> Encode(const CStreamShape& s, const std::vector<uint8_t>& data) {
  CRefPtr<CLzmaEncoder> encoder = new CLzmaEncoder;
  const uint32_t ids[] = {kPropDictSize,  kPropPosBits,     kPropLiteralContextBits, kPropLiteralPosBits,
                          kPropFastBytes, kPropMatchFinder, kPropAlgorithm,          kPropEndMarker};
  const PropertyValue values[] = {PropertyValue::UInt32(s.dictionarySize), PropertyValue::UInt32(s.pb),
                                  PropertyValue::UInt32(s.lc),             PropertyValue::UInt32(s.lp),
                                  PropertyValue::UInt32(32),               PropertyValue::Text(L"BT4"),
                                  PropertyValue::UInt32(1),                PropertyValue::Bool(s.endMarker)};
  Require(encoder->SetProperties(ids, values, 8) == S_OK);
  CRefPtr<CTestReadStream> in = new CTestReadStream(data);
  CRefPtr<CTestWriteStream> out = new CTestWriteStream;
  const uint64_t inSize = data.size();
  Require(encoder->Code(in, out, &inSize, nullptr, nullptr) == S_OK);
  return out->written;
}

void Damage(const CFuzzCase& c, std::vector<uint8_t>& stream) {
  if (stream.empty()) return;
  if (c.damage == kBitFlip || c.damage == kFlipAndCut) {
    const uint64_t bit = uint64_t{c.where} * stream.size() * 8 >> 16;
    stream[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
  }
  if (c.damage == kCut || c.damage == kFlipAndCut) stream.resize(uint64_t{c.where} * stream.size() >> 16);
}

struct COutcome {
  bool decoded;  // the whole length, or up to the marker
  bool dataError;
  std::vector<uint8_t> output;
};

// The core alone, in one call over the whole stream.
COutcome DecodeWithCore(const CStreamShape& s, const std::vector<uint8_t>& stream, size_t size) {
  std::vector<lzma::Probability> probabilities(lzma::DecoderProbabilityCount(s.lc, s.lp));
  lzma::CDecoderCore core({s.lc, s.lp, s.pb}, s.dictionarySize, probabilities.data());
  std::vector<uint8_t> output(s.endMarker ? size + kSpareRoom : size);
  lzma::CDecoderWindow window{output.data(), output.size(), 0, output.size()};
  size_t consumed = 0;
  const lzma::EDecodeResult result = core.Decode(&window, stream.data(), stream.size(), true, &consumed);
  output.resize(window.position);
  const bool decoded = s.endMarker ? result == lzma::EDecodeResult::kEndMarker
                                   : result == lzma::EDecodeResult::kProgress && output.size() == size;
  return {decoded, result == lzma::EDecodeResult::kDataError || (!s.endMarker && !decoded), output};
}

// CLzmaDecoder as `d` runs it, the input read in pieces.
COutcome DecodeWithStreamDecoder(const CStreamShape& s, const std::vector<uint8_t>& stream, size_t size,
                                 uint32_t piece) {
  uint8_t block[kPropertyBlockSize];
  EncodePropertyBlock(s.lc, s.lp, s.pb, s.dictionarySize, block);
  CRefPtr<CLzmaDecoder> decoder = new CLzmaDecoder;
  Require(decoder->SetPropertyBlock(block, kPropertyBlockSize) == S_OK);
  CRefPtr<CTestReadStream> in = new CTestReadStream(stream);
  in->pieceSize = piece;
  CRefPtr<CTestWriteStream> out = new CTestWriteStream;
  out->acceptLimit = s.endMarker ? size + kSpareRoom : size;
  const uint64_t outSize = s.endMarker ? ~uint64_t{0} : size;
  const HRESULT result = decoder->Code(in, out, nullptr, &outSize, nullptr);
  return {result == S_OK, result == S_FALSE, out->written};
}

// liblzma's verdict, or false where it does not take the settings alike.
bool LiblzmaTakes(const CStreamShape& s) {
  const bool powerOfTwo = (s.dictionarySize & (s.dictionarySize - 1)) == 0;
  return s.lc + s.lp <= LZMA_LCLP_MAX && s.dictionarySize >= LZMA_DICT_SIZE_MIN && powerOfTwo;
}

CRawRun DecodeWithLiblzma(const CStreamShape& s, const std::vector<uint8_t>& stream, size_t size) {
  lzma_options_lzma options{};
  options.lc = s.lc;
  options.lp = s.lp;
  options.pb = s.pb;
  options.dict_size = s.dictionarySize;
  options.ext_flags = 0;
  lzma_set_ext_size(options, s.endMarker ? UINT64_MAX : size);
  return RunRawLiblzma(false, options, stream, s.endMarker ? size + kSpareRoom : size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSettingsBytes) return 0;
  const CFuzzCase c = PickCase(data);
  const std::vector<uint8_t> original(data + kSettingsBytes, data + size);
  std::vector<uint8_t> stream = Encode(c.coded, original);
  Damage(c, stream);

  const COutcome core = DecodeWithCore(c.decoded, stream, original.size());
  if (c.damage == kNone) Require(core.decoded && core.output == original);
  // Told to decode nothing, the stream decoder does not look at the stream.
  if (c.decoded.endMarker || !original.empty()) {
    const COutcome streamed = DecodeWithStreamDecoder(c.decoded, stream, original.size(), c.piece);
    Require(core.decoded == streamed.decoded);
    if (core.decoded || (core.dataError && streamed.dataError)) Require(core.output == streamed.output);
  }

  if (LiblzmaTakes(c.decoded)) {
    const CRawRun liblzma = DecodeWithLiblzma(c.decoded, stream, original.size());
    const bool liblzmaDecoded = liblzma.result == LZMA_STREAM_END;
    if (liblzmaDecoded) Require(core.decoded && core.output == liblzma.output);
    // Only damage liblzma finds in the range coder's last bytes, which the
    // program has never looked at, may pass here.
    if (core.decoded && !liblzmaDecoded) Require(c.damage != kNone);
  }
  return 0;
}
