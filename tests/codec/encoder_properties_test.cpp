// SetProperties acceptance, its order semantics, and WriteProperties.
#include <gtest/gtest.h>

#include "codec/header_mask.h"
#include "codec/lzma_encoder.h"
#include "codec/property_block.h"
#include "encoder_test_support.h"

namespace {

// Captures the block that WriteProperties emits and XORs every byte with kHeaderMask once more;
// XOR undoes itself, so the caller gets the plain bytes. These are (pb * 5 + lp) * 9 + lc, then
// the dictionary size in four bytes, lowest first. The call is checked with EXPECT because ASSERT
// cannot be used in a function that returns a value.
Bytes PlainPropertyBlock(CLzmaEncoder* encoder) {
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  EXPECT_EQ(encoder->WriteProperties(out), S_OK);
  Bytes plain = out->written;
  for (uint8_t& b : plain) b ^= kHeaderMask;
  return plain;
}

struct AcceptanceCase {
  const char* what;
  uint32_t id;
  PropertyValue value;
  HRESULT expected;
};

// Limits are tested on both sides, so a bound that moves by one fails a row: fast bytes 4 and 274
// are refused, 5 and 273 accepted. The type tag counts as much as the value: a dictionary given as
// a bool or an end marker given as VT_UI4 is refused. Match finder names are compared whole with
// case ignored, so Bt4 passes and a trailing space does not.
const AcceptanceCase kAcceptanceCases[] = {
    {"dictionary 0", kPropDictSize, PropertyValue::UInt32(0), E_INVALIDARG},
    {"dictionary 1", kPropDictSize, PropertyValue::UInt32(1), S_OK},
    {"dictionary 2^28", kPropDictSize, PropertyValue::UInt32(1u << 28), S_OK},
    {"dictionary 2^28+1", kPropDictSize, PropertyValue::UInt32((1u << 28) + 1), E_INVALIDARG},
    {"dictionary as bool", kPropDictSize, PropertyValue::Bool(true), E_INVALIDARG},
    {"fast bytes 4", kPropFastBytes, PropertyValue::UInt32(4), E_INVALIDARG},
    {"fast bytes 5", kPropFastBytes, PropertyValue::UInt32(5), S_OK},
    {"fast bytes 273", kPropFastBytes, PropertyValue::UInt32(273), S_OK},
    {"fast bytes 274", kPropFastBytes, PropertyValue::UInt32(274), E_INVALIDARG},
    {"lc 8", kPropLiteralContextBits, PropertyValue::UInt32(8), S_OK},
    {"lc 9", kPropLiteralContextBits, PropertyValue::UInt32(9), E_INVALIDARG},
    {"lp 4", kPropLiteralPosBits, PropertyValue::UInt32(4), S_OK},
    {"lp 5", kPropLiteralPosBits, PropertyValue::UInt32(5), E_INVALIDARG},
    {"pb 4", kPropPosBits, PropertyValue::UInt32(4), S_OK},
    {"pb 5", kPropPosBits, PropertyValue::UInt32(5), E_INVALIDARG},
    {"match finder bt4", kPropMatchFinder, PropertyValue::Text(L"bt4"), S_OK},
    {"match finder Bt4", kPropMatchFinder, PropertyValue::Text(L"Bt4"), S_OK},
    {"match finder pat2r", kPropMatchFinder, PropertyValue::Text(L"pat2r"), S_OK},
    {"match finder BT5", kPropMatchFinder, PropertyValue::Text(L"BT5"), E_INVALIDARG},
    {"match finder BT4 with a trailing space", kPropMatchFinder, PropertyValue::Text(L"BT4 "), E_INVALIDARG},
    {"match finder empty", kPropMatchFinder, PropertyValue::Text(L""), E_INVALIDARG},
    {"match finder tagged VT_UI4", kPropMatchFinder, PropertyValue::UInt32(2), E_INVALIDARG},
    {"algorithm 0xFFFFFFFF", kPropAlgorithm, PropertyValue::UInt32(0xFFFFFFFFu), S_OK},
    {"algorithm as bool", kPropAlgorithm, PropertyValue::Bool(false), E_INVALIDARG},
    {"end marker as VT_UI4", kPropEndMarker, PropertyValue::UInt32(1), E_INVALIDARG},
    {"unknown identifier 0x401", 0x401, PropertyValue::UInt32(1), E_INVALIDARG},
};

TEST(EncoderSetProperties, AcceptsExactlyTheDocumentedRanges) {
  for (const AcceptanceCase& c : kAcceptanceCases) {
    // A new encoder for each row keeps an accepted value from influencing the next row.
    CRefPtr<CLzmaEncoder> encoder(new CLzmaEncoder);
    EXPECT_EQ(encoder->SetProperties(&c.id, &c.value, 1), c.expected) << c.what;
  }
}

TEST(EncoderSetProperties, StopsAtTheFirstRefusedPairKeepingTheEarlierOnes) {
  CRefPtr<CLzmaEncoder> encoder(new CLzmaEncoder);
  // The third pair is the refused one, as pb may be at most 4. The two after it are valid alone,
  // so they would show if the encoder read on: the first byte would be (2 * 5 + 1) * 9 + 4 = 103
  // instead of 94, and dictionary 2^24 would set the last byte.
  const uint32_t ids[] = {kPropLiteralContextBits, kPropDictSize, kPropPosBits, kPropLiteralPosBits,
                          kPropDictSize};
  const PropertyValue values[] = {PropertyValue::UInt32(4), PropertyValue::UInt32(1u << 16),
                                  PropertyValue::UInt32(5), PropertyValue::UInt32(1),
                                  PropertyValue::UInt32(1u << 24)};
  EXPECT_EQ(encoder->SetProperties(ids, values, 5), E_INVALIDARG);
  // lc 4, pb and lp still the defaults (2, 0), dictionary 2^16.
  EXPECT_EQ(PlainPropertyBlock(encoder), (Bytes{(2 * 5 + 0) * 9 + 4, 0x00, 0x00, 0x01, 0x00}));
}

// The pair holds lc 9, which is refused when counted, so S_OK means it was not looked at. The
// block keeps the defaults: (2 * 5 + 0) * 9 + 3 = 93, then 2^20, whose only non-zero byte is the
// 16 in third place.
TEST(EncoderSetProperties, CountZeroChangesNothing) {
  CRefPtr<CLzmaEncoder> encoder(new CLzmaEncoder);
  const uint32_t id = kPropLiteralContextBits;
  const PropertyValue value = PropertyValue::UInt32(9);
  EXPECT_EQ(encoder->SetProperties(&id, &value, 0), S_OK);
  EXPECT_EQ(PlainPropertyBlock(encoder), (Bytes{93, 0, 0, 16, 0}));
}

TEST(EncoderSetProperties, EndMarkerOnlyForVariantTrue) {
  const struct {
    int16_t value;
    bool endMarker;
  } kCases[] = {{VARIANT_TRUE, true}, {1, false}, {0, false}, {-2, false}};
  for (const auto& c : kCases) {
    CRefPtr<CLzmaEncoder> encoder(new CLzmaEncoder);
    const uint32_t id = kPropEndMarker;
    // Tag and value are set by hand so that raw values such as 1 and -2 reach the encoder. They
    // are accepted, yet only VARIANT_TRUE turns the marker on.
    PropertyValue value;
    value.vt = VT_BOOL;
    value.boolVal = c.value;
    ASSERT_EQ(encoder->SetProperties(&id, &value, 1), S_OK);
    const Bytes data = MakeTextBytes(1000, 1);
    const CEncodeOutcome outcome = EncodeBytes(encoder, data);
    EXPECT_EQ(outcome.result, S_OK);
    // The encoder was built without MakeEncoder, so the other defaults of CEncoderConfig must
    // equal the encoder's own; the library decoder is set up from them.
    CEncoderConfig expected;
    expected.endMarker = c.endMarker;
    SCOPED_TRACE(c.value);
    ExpectLibraryDecodes(outcome.stream, expected, data);
  }
}

// A folded name selects the same match finder as the upper-case one: same bytes,
// and different bytes from another finder.
TEST(EncoderSetProperties, FoldedNameSelectsTheSameMatchFinder) {
  const Bytes data = MakeTextBytes(200000, 7);
  CEncoderConfig config;
  config.matchFinder = L"hC4";
  const Bytes folded = EncodeBytes(MakeEncoder(config), data).stream;
  config.matchFinder = L"HC4";
  const Bytes upper = EncodeBytes(MakeEncoder(config), data).stream;
  config.matchFinder = L"BT4";
  const Bytes other = EncodeBytes(MakeEncoder(config), data).stream;
  EXPECT_EQ(folded, upper);
  EXPECT_NE(folded, other);
}

TEST(EncoderWriteProperties, WritesTheMaskedBlockInOneCall) {
  CRefPtr<CLzmaEncoder> encoder(new CLzmaEncoder);
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  ASSERT_EQ(encoder->WriteProperties(out), S_OK);
  EXPECT_EQ(out->writeSizes, std::vector<uint32_t>{kPropertyBlockSize});
  const Bytes masked = {93 ^ kHeaderMask, 0 ^ kHeaderMask, 0 ^ kHeaderMask, 16 ^ kHeaderMask, 0 ^ kHeaderMask};
  EXPECT_EQ(out->written, masked);

  // The largest lc, lp and pb give the highest first byte, (4 * 5 + 4) * 9 + 8 = 224, and
  // dictionary 1 shows that the low byte comes first.
  CEncoderConfig config;
  config.lc = 8;
  config.lp = 4;
  config.pb = 4;
  config.dictionarySize = 1;
  EXPECT_EQ(PlainPropertyBlock(MakeEncoder(config)), (Bytes{224, 1, 0, 0, 0}));
}

TEST(EncoderWriteProperties, ReturnsTheStreamFailure) {
  CRefPtr<CLzmaEncoder> encoder(new CLzmaEncoder);
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  out->acceptLimit = 0;
  EXPECT_EQ(encoder->WriteProperties(out), out->failResult);
}

TEST(EncoderObject, AnswersItsThreeFacesInOrder) {
  CRefPtr<CLzmaEncoder> encoder(new CLzmaEncoder);
  CLzmaEncoder* raw = encoder;
  // Each cast yields the address of that base inside the encoder, which can differ from base to
  // base, so QueryInterface has to return the matching one and not just the start of the object.
  const struct {
    const InterfaceId& iid;
    void* face;
  } kFaces[] = {{IID_ICoderSetOutStream, static_cast<ICoderSetOutStream*>(raw)},
                {IID_ICoderSetProperties, static_cast<ICoderSetProperties*>(raw)},
                {IID_ICoderWriteProperties, static_cast<ICoderWriteProperties*>(raw)}};
  for (const auto& f : kFaces) {
    void* face = nullptr;
    ASSERT_EQ(encoder->QueryInterface(f.iid, &face), S_OK);
    EXPECT_EQ(face, f.face);
    // A successful QueryInterface adds a reference; releasing it here leaves the CRefPtr as the
    // only owner.
    raw->Release();
  }
  void* face = nullptr;
  EXPECT_EQ(encoder->QueryInterface(IID_IDecoderSetProperties, &face), E_NOINTERFACE);
  EXPECT_EQ(encoder->QueryInterface(IID_IReadStream, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);
}

}  // namespace
