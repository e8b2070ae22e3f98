// The decoder's IReadStream face: decoding on demand from an attached input, with
// the output size set through ICoderSetOutSize.
#include <gtest/gtest.h>

#include "codec/lzma_decoder.h"
#include "decoder_test_support.h"

namespace {

struct ReadCase {
  const char* name;
  bool cut;              // the input stops in the middle of the data
  bool sizeKnown;
  int64_t sizeOffset;    // known size = data size + offset
  uint32_t pieceSize;
  HRESULT finalResult;   // of the read that ends the loop
  int64_t outputOffset;  // bytes delivered = data size + offset (cut: at least a quarter)
};

TEST(DecoderReadStream, DeliversTheDecodedBytesOnDemand) {
  const Bytes data = MakeTextBytes(400000, 9);
  const Bytes stream = EncodeWithLiblzma(data, {});
  const int64_t n = static_cast<int64_t>(data.size());
  const ReadCase cases[] = {
      {"unknown size, small pieces", false, false, 0, 777, S_OK, 0},
      {"unknown size, large pieces", false, false, 0, 1u << 20, S_OK, 0},
      {"smaller known size", false, true, -100001, 4096, S_OK, -100001},
      {"marker before a larger known size is a data error", false, true, 5, 65536, S_FALSE, 0},
      {"cut input", true, false, 0, 10000, S_FALSE, 0},
  };
  for (const ReadCase& c : cases) {
    CRefPtr<CLzmaDecoder> decoder(new CLzmaDecoder);
    const Bytes input = c.cut ? Bytes(stream.begin(), stream.begin() + stream.size() / 2) : stream;
    CRefPtr<CTestReadStream> in(new CTestReadStream(input));
    const Bytes block = MaskedPropertyBlock(3, 0, 2, 1u << 16);
    ASSERT_EQ(decoder->SetPropertyBlock(block.data(), 5), S_OK);
    decoder->AttachInStream(in);
    const uint64_t size = n + c.sizeOffset;
    decoder->SetOutSize(c.sizeKnown ? &size : nullptr);

    Bytes output;
    Bytes piece(c.pieceSize);
    HRESULT result;
    for (;;) {
      uint32_t processed = 0xDEAD;
      result = decoder->ReadPartial(piece.data(), c.pieceSize, &processed);
      ASSERT_LE(processed, c.pieceSize) << c.name;
      output.insert(output.end(), piece.begin(), piece.begin() + processed);
      if (result != S_OK || processed == 0) break;
    }
    decoder->DetachInStream();
    EXPECT_EQ(result, c.finalResult) << c.name;
    ASSERT_LE(output.size(), data.size()) << c.name;
    EXPECT_TRUE(std::equal(output.begin(), output.end(), data.begin())) << c.name;
    if (c.cut) {
      EXPECT_GT(output.size(), data.size() / 4) << c.name;
    } else {
      EXPECT_EQ(static_cast<int64_t>(output.size()), n + c.outputOffset) << c.name;
    }
  }
}

}  // namespace
