// The stored length of the stream header: its values, its bytes, and the reader's
// and writer's failures.
#include "driver/stream_header.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec/header_mask.h"
#include "driver/transform_flag.h"
#include "memory_test_streams.h"

namespace {

constexpr uint64_t kAllOnes = ~static_cast<uint64_t>(0);
constexpr uint64_t kTwoTo32 = static_cast<uint64_t>(1) << 32;
// The first length that cannot be stored: 2^63 is its own negation in 64 bits, so its plain and
// transformed forms would be the same value.
constexpr uint64_t kTwoTo63 = static_cast<uint64_t>(1) << 63;
const std::vector<uint8_t> kBlock = {0x11, 0x22, 0x33, 0x44, 0x55};

// Writes a fixed five-byte block, as the encoder writes its property block.
class CFixedPropertyWriter final : public CUnknownImpl<ICoderWriteProperties> {
 public:
  // The object lives on the stack, so it holds a reference of its own that is never released;
  // balanced AddRef and Release calls by a callee then cannot bring the count to zero.
  CFixedPropertyWriter() { AddRef(); }
  HRESULT WriteProperties(IWriteStream* out) override { return out->Write(kBlock.data(), 5, nullptr); }
};

// Records the block it is given; refuses it when told to.
class CRecordingDecoder final : public CUnknownImpl<IDecoderSetProperties> {
 public:
  explicit CRecordingDecoder(bool refuse = false) : refuse_(refuse) { AddRef(); }
  HRESULT SetPropertyBlock(const uint8_t* data, uint32_t size) override {
    // The block is recorded before the answer is chosen, so a refused block is kept as well.
    block.assign(data, data + size);
    return refuse_ ? E_INVALIDARG : S_OK;
  }
  std::vector<uint8_t> block;

 private:
  bool refuse_;
};

// The eight length bytes, lowest first, each XORed with the mask. A stored 1 gives 0x01 ^
// kHeaderMask followed by seven bytes equal to kHeaderMask.
std::vector<uint8_t> MaskedLengthBytes(uint64_t stored) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 8; i++) bytes.push_back(static_cast<uint8_t>(stored >> (8 * i)) ^ kHeaderMask);
  return bytes;
}

// The five block bytes and the eight length bytes, 13 in all, built without the writer so that
// they can check its output and feed the reader.
std::vector<uint8_t> HeaderWithStored(uint64_t stored) {
  std::vector<uint8_t> header = kBlock;
  const std::vector<uint8_t> length = MaskedLengthBytes(stored);
  header.insert(header.end(), length.begin(), length.end());
  return header;
}

// The transform flag outlives a single test, so it is cleared on both sides: no test starts with a
// flag left by another.
class StreamHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearTransformFlag(); }
  void TearDown() override { ClearTransformFlag(); }
};

struct CLengthCase {
  const char* label;
  bool known;
  uint64_t length;
  bool transformed;      // the transform flag while writing
  uint64_t stored;       // the value in the header
  uint64_t decodedSize;  // what the reader asks the decoder for
  bool readTransformed;  // whether the reader sets the flag
};

// A transformed length is stored as its 64-bit negation: 3 becomes 2^64 - 3, which is kAllOnes -
// 2, and the reader negates it back and sets the flag. Two lengths do not fit this. The negation
// of 0 is 0, and the negation of 1 is all ones, which already means unknown, so both are stored
// plain and read back without the flag.
const CLengthCase kLengthCases[] = {
    {"empty", true, 0, false, 0, 0, false},
    {"empty transformed is read back plain", true, 0, true, 0, 0, false},
    {"one byte", true, 1, false, 1, 1, false},
    {"one byte transformed stores plain 1", true, 1, true, 1, 1, false},
    {"three bytes transformed", true, 3, true, kAllOnes - 2, 3, true},
    {"header-sized", true, 13, false, 13, 13, false},
    {"header-sized transformed", true, 13, true, 0 - static_cast<uint64_t>(13), 13, true},
    {"2^32", true, kTwoTo32, false, kTwoTo32, kTwoTo32, false},
    {"2^32 transformed", true, kTwoTo32, true, 0 - kTwoTo32, kTwoTo32, true},
    {"largest length", true, kTwoTo63 - 1, false, kTwoTo63 - 1, kTwoTo63 - 1, false},
    {"largest length transformed", true, kTwoTo63 - 1, true, kTwoTo63 + 1, kTwoTo63 - 1, true},
    {"unknown is all ones, read as unknown and plain", false, 0, false, kAllOnes, kUnknownLength, false},
};

TEST_F(StreamHeaderTest, StoredLengthsRoundTripThroughWriterAndReader) {
  for (const CLengthCase& c : kLengthCases) {
    SCOPED_TRACE(c.label);
    // The reader may have set the flag in the previous case.
    ClearTransformFlag();
    if (c.transformed) SetTransformFlag();

    CRefPtr<CTestWriteStream> out(new CTestWriteStream);
    CFixedPropertyWriter encoder;
    const uint64_t* length = c.known ? &c.length : nullptr;
    ASSERT_EQ(WriteStreamHeader(out, &encoder, length), EHeaderWriteResult::kOk);
    EXPECT_EQ(out->written, HeaderWithStored(c.stored));
    EXPECT_EQ(out->writeSizes, std::vector<uint32_t>{13});  // the whole header in one write

    // Cleared between writing and reading, so that a flag found set afterwards can only come from
    // the header.
    ClearTransformFlag();
    CRefPtr<CTestReadStream> in(new CTestReadStream(out->written));
    CRecordingDecoder decoder;
    uint64_t outSize = 0;
    ASSERT_EQ(ReadStreamHeader(in, &decoder, &outSize), EHeaderReadResult::kOk);
    EXPECT_EQ(decoder.block, kBlock);
    EXPECT_EQ(outSize, c.decodedSize);
    EXPECT_EQ(IsTransformFlagSet(), c.readTransformed);
  }
}

// Zero XORed with the mask is the mask itself, so this checks the masking without relying on
// MaskedLengthBytes.
TEST_F(StreamHeaderTest, LengthZeroIsEightMaskBytes) {
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  CFixedPropertyWriter encoder;
  const uint64_t zero = 0;
  ASSERT_EQ(WriteStreamHeader(out, &encoder, &zero), EHeaderWriteResult::kOk);
  const std::vector<uint8_t> tail(out->written.begin() + 5, out->written.end());
  EXPECT_EQ(tail, std::vector<uint8_t>(8, kHeaderMask));
}

// All ones says only that the length is unknown and leaves no way to mark the data as transformed,
// while 2^63 equals its own negation. The refusal has to come before the property block goes out,
// or the output would hold part of a header.
TEST_F(StreamHeaderTest, LengthsTheFormatCannotTellApartAreRefusedBeforeWriting) {
  struct {
    const char* label;
    bool known;
    uint64_t length;
    bool transformed;
  } const cases[] = {
      {"unknown length of transformed data", false, 0, true},
      {"2^63", true, kTwoTo63, false},
      {"2^63 transformed", true, kTwoTo63, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ClearTransformFlag();
    if (c.transformed) SetTransformFlag();
    CRefPtr<CTestWriteStream> out(new CTestWriteStream);
    CFixedPropertyWriter encoder;
    EXPECT_EQ(WriteStreamHeader(out, &encoder, c.known ? &c.length : nullptr), EHeaderWriteResult::kLengthNotStorable);
    EXPECT_TRUE(out->written.empty());
  }
}

// A stored 5 is a plain length, yet the flag set beforehand survives it. Whoever reads several
// headers in a row has to clear the flag in between, as the round-trip test does.
TEST_F(StreamHeaderTest, ReaderNeverClearsTheFlag) {
  SetTransformFlag();
  CRefPtr<CTestReadStream> in(new CTestReadStream(HeaderWithStored(5)));
  CRecordingDecoder decoder;
  uint64_t outSize = 0;
  ASSERT_EQ(ReadStreamHeader(in, &decoder, &outSize), EHeaderReadResult::kOk);
  EXPECT_EQ(outSize, 5u);
  EXPECT_TRUE(IsTransformFlagSet());
}

TEST_F(StreamHeaderTest, AFailedWriteOfTheHeaderIsAWriteError) {
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  out->acceptLimit = 7;  // the block and two length bytes, then failure
  CFixedPropertyWriter encoder;
  const uint64_t length = 0x0102030405060708;
  EXPECT_EQ(WriteStreamHeader(out, &encoder, &length), EHeaderWriteResult::kWriteError);
  // One call for all 13 bytes: the writer does not try again with the rest after the failure.
  EXPECT_EQ(out->writeSizes, std::vector<uint32_t>{13});
}

// An encoder that writes no whole property block leaves no header either.
TEST_F(StreamHeaderTest, AShortPropertyBlockIsAWriteError) {
  class CShortPropertyWriter final : public CUnknownImpl<ICoderWriteProperties> {
   public:
    CShortPropertyWriter() { AddRef(); }
    HRESULT WriteProperties(IWriteStream* out) override { return out->Write(kBlock.data(), 4, nullptr); }
  } encoder;
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  const uint64_t length = 10;
  EXPECT_EQ(WriteStreamHeader(out, &encoder, &length), EHeaderWriteResult::kWriteError);
  // Even the four bytes the encoder did produce are held back from the output.
  EXPECT_TRUE(out->written.empty());
}

TEST_F(StreamHeaderTest, ShortOrFailingInputIsAReadError) {
  const std::vector<uint8_t> full = HeaderWithStored(100);
  // 0 and 4 end before the block is whole, 5 ends right after it, and 12 lacks the last length
  // byte.
  for (size_t size : {0, 4, 5, 12}) {
    SCOPED_TRACE(size);
    CRefPtr<CTestReadStream> in(new CTestReadStream(std::vector<uint8_t>(full.begin(), full.begin() + size)));
    CRecordingDecoder decoder;
    uint64_t outSize = 0;
    EXPECT_EQ(ReadStreamHeader(in, &decoder, &outSize), EHeaderReadResult::kReadError);
    EXPECT_EQ(decoder.block.empty(), size < 5) << "the block reaches the decoder before the length is read";
  }
  // A stream that fails outright gives the same result as one that ends early.
  CRefPtr<CTestReadStream> failing(new CTestReadStream({}));
  failing->failOffset = 0;
  CRecordingDecoder decoder;
  uint64_t outSize = 0;
  EXPECT_EQ(ReadStreamHeader(failing, &decoder, &outSize), EHeaderReadResult::kReadError);
}

TEST_F(StreamHeaderTest, RefusedBlockStopsBeforeTheLength) {
  CRefPtr<CTestReadStream> in(new CTestReadStream(HeaderWithStored(100)));
  CRecordingDecoder decoder(/*refuse=*/true);
  uint64_t outSize = 0;
  EXPECT_EQ(ReadStreamHeader(in, &decoder, &outSize), EHeaderReadResult::kPropertiesRefused);
  // Only the five block bytes are consumed; the eight length bytes are still unread.
  EXPECT_EQ(in->Position(), 5u);
}

TEST_F(StreamHeaderTest, HeaderArrivingInPiecesIsReadWhole) {
  // A pipe may deliver the header a byte at a time.
  CRefPtr<CTestReadStream> in(new CTestReadStream(HeaderWithStored(0 - static_cast<uint64_t>(77))));
  // The reader has to keep asking until it has the whole block and then all eight length bytes;
  // taking the first short read as the end would fail here.
  in->pieceSize = 1;
  CRecordingDecoder decoder;
  uint64_t outSize = 0;
  ASSERT_EQ(ReadStreamHeader(in, &decoder, &outSize), EHeaderReadResult::kOk);
  EXPECT_EQ(decoder.block, kBlock);
  EXPECT_EQ(outSize, 77u);
  EXPECT_TRUE(IsTransformFlagSet());
}

}  // namespace
