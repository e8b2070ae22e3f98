// Streams written by CLzmaEncoder decode back through CLzmaDecoder and
// DecodeFlatBuffer, across the settings only the project's own encoder serves
// (lc + lp above 4, dictionaries below 4096) and the ones the program uses.
#include <gtest/gtest.h>

#include "codec/flat_decoder.h"
#include "codec/lzma_decoder.h"
#include "codec/lzma_encoder.h"
#include "codec/property_block.h"
#include "decoder_test_support.h"

namespace {

// The fields stand in the order of the table rows, so {2, 2, 1, 4096, true} is lc 2, lp 2, pb 1, a
// dictionary of 4096 and an end marker.
struct RoundTripCase {
  uint32_t lc, lp, pb, dictionarySize;
  bool endMarker;
};

// The property block and the LZMA data, as the encoder writes them.
void Encode(const RoundTripCase& c, const Bytes& data, Bytes* block, Bytes* stream) {
  // A failed ASSERT returns from this helper only. Both outputs are then still empty, and the
  // block comparison in the test stops the run.
  CRefPtr<CLzmaEncoder> encoder(new CLzmaEncoder);
  const uint32_t ids[] = {kPropDictSize, kPropLiteralContextBits, kPropLiteralPosBits, kPropPosBits,
                          kPropEndMarker};
  // Values pair with ids by index, so both lists must change together, along with the count of 5
  // passed below.
  const PropertyValue values[] = {PropertyValue::UInt32(c.dictionarySize), PropertyValue::UInt32(c.lc),
                                  PropertyValue::UInt32(c.lp), PropertyValue::UInt32(c.pb),
                                  PropertyValue::Bool(c.endMarker)};
  ASSERT_EQ(encoder->SetProperties(ids, values, 5), S_OK);
  CRefPtr<CTestWriteStream> properties(new CTestWriteStream);
  ASSERT_EQ(encoder->WriteProperties(properties), S_OK);
  CRefPtr<CTestReadStream> in(new CTestReadStream(data));
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  ASSERT_EQ(encoder->Code(in, out, nullptr, nullptr, nullptr), S_OK);
  *block = properties->written;
  *stream = out->written;
}

TEST(DecoderRoundTrip, EncoderStreamsDecodeOnBothPaths) {
  const RoundTripCase cases[] = {
      {8, 4, 4, 1u << 16, false}, {8, 4, 4, 1u << 16, true}, {0, 1, 2, 1u << 23, false},
      {0, 1, 2, 1u << 23, true},  {3, 0, 2, 1, false},       {3, 0, 2, 1, true},
      {3, 0, 2, 4095, false},     {2, 2, 1, 4096, true},
  };
  Bytes data = MakeTextBytes(150000, 12);
  const Bytes random = MakeRandomBytes(5000, 13);
  data.insert(data.end(), random.begin(), random.end());
  // Only the 1 << 16 and 1 << 23 dictionaries reach back that far; with 1, 4095 and 4096 the
  // second copy has to be coded without a match to the first.
  data.insert(data.end(), random.begin(), random.end());  // a repeat 5000 bytes back

  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "lc " << c.lc << " lp " << c.lp << " pb " << c.pb << " dictionary "
                                    << c.dictionarySize << (c.endMarker ? " marker" : ""));
    Bytes block, stream;
    Encode(c, data, &block, &stream);
    ASSERT_EQ(block, MaskedPropertyBlock(c.lc, c.lp, c.pb, c.dictionarySize));

    const uint64_t size = data.size();
    const CDecodeOutcome known = DecodeStream(block, stream, &size);
    EXPECT_EQ(known.result, S_OK);
    EXPECT_TRUE(known.output == data);
    // Without a marker nothing in the raw data says where it ends, so only marked streams are also
    // decoded with the size unknown.
    if (c.endMarker) {
      const CDecodeOutcome unknown = DecodeStream(block, stream, nullptr);
      EXPECT_EQ(unknown.result, S_OK);
      EXPECT_TRUE(unknown.output == data);
    }

    uint32_t lc, lp, pb, dictionarySize;
    ASSERT_TRUE(DecodePropertyBlock(block.data(), 5, &lc, &lp, &pb, &dictionarySize));
    // The size is in bytes and a cell takes two. For lc 8 and lp 4 that is 6295150 bytes, or
    // 3147575 cells.
    std::vector<uint16_t> probabilities(FlatDecoderProbabilityBytes(lc, lp) / 2);
    Bytes output(data.size());
    uint32_t consumed, produced;
    // The flat decoder takes no dictionary size. The capacity is exactly the data size, so marked
    // and unmarked streams alike must fill the whole buffer.
    EXPECT_EQ(DecodeFlatBuffer({lc, lp, pb}, probabilities.data(), stream.data(), static_cast<uint32_t>(stream.size()),
                               &consumed, output.data(), static_cast<uint32_t>(output.size()), &produced),
              kFlatDecodeOk);
    EXPECT_EQ(produced, data.size());
    EXPECT_TRUE(output == data);
  }
}

}  // namespace
