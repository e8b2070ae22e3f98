// Fuzzes the three reversible codings with arbitrary data: the SPARC call
// transform and the x86 branch converter must give the data back when their
// encoding is decoded, and x86 encoding in two pieces must equal encoding in one;
// LZMA data written by CLzmaEncoder must decode through CLzmaDecoder to the input.
// The first bytes of the input pick the encoder's settings; the rest is the data.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/encoder_settings.h"
#include "codec/lzma_decoder.h"
#include "codec/lzma_encoder.h"
#include "codec/property_block.h"
#include "codec/x86_branch_converter.h"
#include "frontend/sparc_transform.h"
#include "fuzz_checks.h"
#include "memory_test_streams.h"

namespace {
constexpr size_t kSettingsBytes = 8;
constexpr uint32_t kX86StartPosition = 0;
constexpr uint32_t kX86StartPositionState = 0xFFFFFFFB;

void CheckSparcRoundTrip(const std::vector<uint8_t>& original) {
  std::vector<uint8_t> data = original;
  const uint32_t size = static_cast<uint32_t>(data.size());
  TransformSparcCalls(data.data(), size, 0, true);
  TransformSparcCalls(data.data(), size, 0, false);
  Require(data == original);
}

// Encodes data in one call or in two, split at split; returns the converted bytes.
std::vector<uint8_t> EncodeX86(const std::vector<uint8_t>& original, size_t split) {
  std::vector<uint8_t> data = original;
  uint32_t mask = 0;
  uint32_t position = kX86StartPositionState;
  if (split == 0 || split >= data.size()) {
    ConvertX86Branches(data.data(), static_cast<uint32_t>(data.size()), kX86StartPosition, &mask, &position, 1);
    return data;
  }
  const uint32_t done = ConvertX86Branches(data.data(), static_cast<uint32_t>(split), kX86StartPosition, &mask,
                                           &position, 1);
  Require(done <= split);
  ConvertX86Branches(data.data() + done, static_cast<uint32_t>(data.size() - done), kX86StartPosition + done, &mask,
                     &position, 1);
  return data;
}

void CheckX86RoundTrip(const std::vector<uint8_t>& original, size_t split) {
  std::vector<uint8_t> data = EncodeX86(original, 0);
  if (split != 0) Require(EncodeX86(original, split) == data);
  uint32_t mask = 0;
  uint32_t position = kX86StartPositionState;
  ConvertX86Branches(data.data(), static_cast<uint32_t>(data.size()), kX86StartPosition, &mask, &position, 0);
  Require(data == original);
}

struct CFuzzSettings {
  uint32_t lc, lp, pb, dictionarySize, fastBytes, algorithm, matchFinder;
  bool endMarker, sizeHint;
};

CFuzzSettings PickSettings(const uint8_t* b) {
  CFuzzSettings s;
  s.lc = b[0] % (kMaxLiteralContextBits + 1);
  s.lp = b[1] % (kMaxLiteralPosBits + 1);
  s.pb = b[2] % (kMaxPosBits + 1);
  // Mostly ordinary power-of-two sizes; sometimes sizes below any library's
  // minimum, where only the distance rule keeps the data decodable.
  s.dictionarySize = b[3] & 0x80 ? 1 + (static_cast<uint32_t>(b[3] & 0x7F) << 4 | b[4] >> 4) : 1u << (12 + b[3] % 9);
  s.fastBytes = kMinFastBytes + b[5] % (kMaxFastBytes - kMinFastBytes + 1);
  s.algorithm = b[6] % 3;
  s.matchFinder = (b[6] >> 2) % kMatchFinderCount;
  s.endMarker = b[7] & 1;
  s.sizeHint = b[7] & 2;
  return s;
}

void CheckLzmaRoundTrip(const CFuzzSettings& s, const std::vector<uint8_t>& original) {
  CRefPtr<CLzmaEncoder> encoder = new CLzmaEncoder;
  const uint32_t ids[] = {kPropDictSize, kPropPosBits,   kPropLiteralContextBits, kPropLiteralPosBits,
                          kPropAlgorithm, kPropFastBytes, kPropMatchFinder,        kPropEndMarker};
  const PropertyValue values[] = {
      PropertyValue::UInt32(s.dictionarySize), PropertyValue::UInt32(s.pb),
      PropertyValue::UInt32(s.lc),             PropertyValue::UInt32(s.lp),
      PropertyValue::UInt32(s.algorithm),      PropertyValue::UInt32(s.fastBytes),
      PropertyValue::Text(kMatchFinderNames[s.matchFinder]), PropertyValue::Bool(s.endMarker)};
  Require(encoder->SetProperties(ids, values, sizeof(ids) / sizeof(ids[0])) == S_OK);

  CRefPtr<CTestWriteStream> compressed = new CTestWriteStream;
  Require(encoder->WriteProperties(compressed) == S_OK);
  Require(compressed->written.size() == kPropertyBlockSize);
  CRefPtr<CTestReadStream> plain = new CTestReadStream(original);
  const uint64_t inSize = original.size();
  Require(encoder->Code(plain, compressed, s.sizeHint ? &inSize : nullptr, nullptr, nullptr) == S_OK);

  const std::vector<uint8_t>& bytes = compressed->written;
  CRefPtr<CLzmaDecoder> decoder = new CLzmaDecoder;
  Require(decoder->SetPropertyBlock(bytes.data(), kPropertyBlockSize) == S_OK);
  CRefPtr<CTestReadStream> packed =
      new CTestReadStream(std::vector<uint8_t>(bytes.begin() + kPropertyBlockSize, bytes.end()));
  CRefPtr<CTestWriteStream> decoded = new CTestWriteStream;
  decoded->acceptLimit = original.size() + 1;
  // With an end marker the decoder is told nothing of the size and must find the marker.
  const uint64_t outSize = s.endMarker ? ~uint64_t{0} : original.size();
  Require(decoder->Code(packed, decoded, nullptr, &outSize, nullptr) == S_OK);
  Require(decoded->written == original);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSettingsBytes) return 0;
  const CFuzzSettings settings = PickSettings(data);
  const std::vector<uint8_t> original(data + kSettingsBytes, data + size);
  CheckSparcRoundTrip(original);
  CheckX86RoundTrip(original, data[4] % 16 == 0 ? 0 : (data[4] * 7u) % (original.size() + 1));
  CheckLzmaRoundTrip(settings, original);
  return 0;
}
