// Fuzzes the project's own encoder (CLzmaEncoder with kPropOwnEncoder) with
// arbitrary data and every setting the encoder accepts, lc + lp above 4 and
// dictionaries of a few bytes included: the stream must decode to the input
// through CLzmaDecoder and, where lc + lp <= 4, through liblzma's raw LZMA1
// decoder, with the end marker exactly when asked; and the input read in pieces
// of another size must give the same bytes. Run it with -max_len=1048576
// -len_control=0 (scripts/fuzz does) to reach inputs of up to 1 MiB at once. The
// first eight bytes pick the settings and the read sizes; the rest is the data.
#include <vector>

#include "codec/encoder_settings.h"
#include "codec/lzma_encoder.h"
#include "fuzz_checks.h"

namespace {
constexpr size_t kSettingsBytes = 8;

struct CFuzzCase {
  uint32_t lc, lp, pb, dictionarySize, fastBytes, algorithm, matchFinder;
  bool endMarker;
  uint32_t pieceA, pieceB;
};

CFuzzCase PickCase(const uint8_t* b) {
  CFuzzCase c;
  c.lc = b[0] % (kMaxLiteralContextBits + 1);
  c.lp = b[1] % (kMaxLiteralPosBits + 1);
  c.pb = b[2] % (kMaxPosBits + 1);
  // Any size from 1 byte to 32 KiB, or powers of two up to 1 MiB.
  c.dictionarySize = b[3] & 0x80 ? 1 + (static_cast<uint32_t>(b[3] & 0x7F) << 8 | b[4]) : 1u << (b[3] % 21);
  c.fastBytes = kMinFastBytes + b[5] % (kMaxFastBytes - kMinFastBytes + 1);
  c.algorithm = b[6] % 3;
  c.matchFinder = (b[6] >> 2) % kMatchFinderCount;
  c.endMarker = b[7] & 1;
  c.pieceA = 1u << ((b[7] >> 1) & 15);
  c.pieceB = 1 + (b[4] ^ b[7]) * 131u;
  return c;
}

std::vector<uint8_t> Encode(const CFuzzCase& c, const std::vector<uint8_t>& data, uint32_t piece) {
  CRefPtr<CLzmaEncoder> encoder = new CLzmaEncoder;
  const uint32_t ids[] = {kPropDictSize,  kPropPosBits,     kPropLiteralContextBits, kPropLiteralPosBits,
                          kPropFastBytes, kPropMatchFinder, kPropAlgorithm,          kPropEndMarker,
                          kPropOwnEncoder};
  const PropertyValue values[] = {
      PropertyValue::UInt32(c.dictionarySize), PropertyValue::UInt32(c.pb),
      PropertyValue::UInt32(c.lc),             PropertyValue::UInt32(c.lp),
      PropertyValue::UInt32(c.fastBytes),      PropertyValue::Text(kMatchFinderNames[c.matchFinder]),
      PropertyValue::UInt32(c.algorithm),      PropertyValue::Bool(c.endMarker),
      PropertyValue::Bool(true)};
  Require(encoder->SetProperties(ids, values, 9) == S_OK);
  CRefPtr<CTestReadStream> in = new CTestReadStream(data);
  in->pieceSize = piece;
  CRefPtr<CTestWriteStream> out = new CTestWriteStream;
  Require(encoder->Code(in, out, nullptr, nullptr, nullptr) == S_OK);
  return out->written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSettingsBytes) return 0;
  const CFuzzCase fuzzCase = PickCase(data);
  const std::vector<uint8_t> original(data + kSettingsBytes, data + size);
  const std::vector<uint8_t> stream = Encode(fuzzCase, original, fuzzCase.pieceA);
  Require(Encode(fuzzCase, original, fuzzCase.pieceB) == stream);
  const CStreamShape shape{fuzzCase.lc, fuzzCase.lp, fuzzCase.pb, fuzzCase.dictionarySize, fuzzCase.endMarker};
  RequireDecodes(shape, stream, original);
  if (fuzzCase.lc + fuzzCase.lp <= LZMA_LCLP_MAX) RequireLiblzmaDecodes(shape, stream, original);
  return 0;
}
