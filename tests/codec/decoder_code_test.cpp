// CLzmaDecoder::Code: output sizes known and unknown, end markers, padding, cut
// streams, failing streams, the window through which output leaves, and repeated
// calls on one object.
#include <gtest/gtest.h>

#include <algorithm>

#include "codec/lzma_decoder.h"
#include "decoder_test_support.h"

namespace {

// The size test comes first because std::equal would otherwise read past the end of data. An empty
// prefix passes, so callers check the length separately.
bool IsPrefix(const Bytes& prefix, const Bytes& data) {
  return prefix.size() <= data.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// Holds one text and its two encodings, with and without the end marker, for the whole suite. They
// are built once before the first test and shared, so a test that needs a changed stream works on
// its own copy.
class DecoderCodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = new Bytes(MakeTextBytes(300000, 7));  // more than one 2^18-byte chunk
    withMarker_ = new Bytes(EncodeWithLiblzma(*data_, {}));
    CRawStreamOptions noMarker;
    noMarker.endMarker = false;
    withoutMarker_ = new Bytes(EncodeWithLiblzma(*data_, noMarker));
  }
  static void TearDownTestSuite() {
    delete data_;
    delete withMarker_;
    delete withoutMarker_;
  }

  static const Bytes& Stream(bool marker) { return marker ? *withMarker_ : *withoutMarker_; }
  // These are the default values of CRawStreamOptions, with which both streams were encoded. If
  // one side changes, the other must follow, or the decoder gets settings that do not fit the
  // stream.
  static Bytes Block() { return MaskedPropertyBlock(3, 0, 2, 1u << 16); }

  static Bytes* data_;
  static Bytes* withMarker_;
  static Bytes* withoutMarker_;
};

Bytes* DecoderCodeTest::data_;
Bytes* DecoderCodeTest::withMarker_;
Bytes* DecoderCodeTest::withoutMarker_;

// How a case gives the output size: not at all (null pointer), as a value, or
// relative to the length of the data.
enum class SizeKind { kNull, kValue, kDataSizePlus };

// The expected length is an offset from the data's 300000 bytes: 0 means all of them, -n means no
// output, and 1000 - n means exactly 1000 bytes.
struct SizeCase {
  const char* name;
  bool marker;
  SizeKind kind;
  int64_t size;
  HRESULT expected;
  int64_t expectedLength;  // relative to the length of the data
};

TEST_F(DecoderCodeTest, StopsAtTheKnownSizeOrTheMarker) {
  const int64_t n = static_cast<int64_t>(data_->size());
  const SizeCase cases[] = {
      {"marker, null size", true, SizeKind::kNull, 0, S_OK, 0},
      {"marker, all-ones size", true, SizeKind::kValue, -1, S_OK, 0},
      {"marker, size 0", true, SizeKind::kValue, 0, S_OK, -n},
      {"marker, size 1000", true, SizeKind::kValue, 1000, S_OK, 1000 - n},
      {"marker, exact size", true, SizeKind::kDataSizePlus, 0, S_OK, 0},
      {"marker before a larger size is a data error", true, SizeKind::kDataSizePlus, 5000, S_FALSE, 0},
      {"no marker, exact size", false, SizeKind::kDataSizePlus, 0, S_OK, 0},
      {"no marker, one byte less", false, SizeKind::kDataSizePlus, -1, S_OK, -1},
      {"no marker, size 1", false, SizeKind::kValue, 1, S_OK, 1 - n},
      {"no marker, null size", false, SizeKind::kNull, 0, S_FALSE, 0},
      {"no marker, one byte more", false, SizeKind::kDataSizePlus, 1, S_FALSE, 0},
  };
  for (const SizeCase& c : cases) {
    // The cast turns a kValue of -1 into 2^64 - 1, which must act like a null size. For
    // kDataSizePlus the same -1 means 299999, one byte short of the data.
    const uint64_t size = static_cast<uint64_t>(c.kind == SizeKind::kDataSizePlus ? n + c.size : c.size);
    const CDecodeOutcome outcome = DecodeStream(Block(), Stream(c.marker), c.kind == SizeKind::kNull ? nullptr : &size);
    EXPECT_EQ(outcome.result, c.expected) << c.name;
    // Length and prefix are checked for failing cases too: with a marker before a size of n + 5000
    // the result is S_FALSE, yet all n decoded bytes must have reached the output.
    EXPECT_EQ(static_cast<int64_t>(outcome.output.size()), n + c.expectedLength) << c.name;
    EXPECT_TRUE(IsPrefix(outcome.output, *data_)) << c.name;
  }
}

TEST_F(DecoderCodeTest, SizeZeroReadsAndWritesNothing) {
  CRefPtr<CLzmaDecoder> decoder(new CLzmaDecoder);
  CRefPtr<CTestReadStream> in(new CTestReadStream(*withMarker_));
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  const Bytes block = Block();
  ASSERT_EQ(decoder->SetPropertyBlock(block.data(), 5), S_OK);
  const uint64_t zero = 0;
  EXPECT_EQ(decoder->Code(in, out, nullptr, &zero, nullptr), S_OK);
  EXPECT_TRUE(out->writeSizes.empty());
}

TEST_F(DecoderCodeTest, IgnoresZeroPaddingAfterTheData) {
  const uint64_t n = data_->size();
  // The largest padding is longer than the decoder's 1 MiB read request, so the zeros cannot all
  // arrive in the same read as the end of the data.
  for (const size_t padding : {1u, 3u, 4096u, (1u << 20) + 7}) {
    for (const bool marker : {true, false}) {
      Bytes padded = Stream(marker);
      padded.resize(padded.size() + padding, 0);
      // A stream without a marker needs the size, since nothing else separates its last data byte
      // from the padding.
      const CDecodeOutcome outcome = DecodeStream(Block(), padded, marker ? nullptr : &n);
      EXPECT_EQ(outcome.result, S_OK) << padding << (marker ? " marker" : " size");
      EXPECT_EQ(outcome.output, *data_) << padding;
    }
  }
}

TEST_F(DecoderCodeTest, CutStreamFailsWithTheDecodedBytesWritten) {
  const uint64_t n = data_->size();
  for (const bool marker : {true, false}) {
    const Bytes& stream = Stream(marker);
    // Cuts at 0 and 3 fall inside the five bytes that start LZMA's range coder, and 5 falls right
    // behind them. The last cut removes eight bytes, more than the five the range coder flushes at
    // its end.
    for (const size_t cut : {size_t{0}, size_t{3}, size_t{5}, stream.size() / 2, stream.size() - 8}) {
      const Bytes cutStream(stream.begin(), stream.begin() + cut);
      const CDecodeOutcome outcome = DecodeStream(Block(), cutStream, marker ? nullptr : &n);
      EXPECT_EQ(outcome.result, S_FALSE) << cut;
      EXPECT_TRUE(IsPrefix(outcome.output, *data_)) << cut;
      // Only the two long cuts get here. Half of the stream need not hold exactly half of the
      // text, so the bound is a loose quarter, 75000 bytes; it still catches a decoder that drops
      // its window when the input ends.
      if (cut > stream.size() / 4) {
        EXPECT_GT(outcome.output.size(), n / 4) << cut;
      }
    }
  }
}

TEST_F(DecoderCodeTest, InputFailureReturnsItsResultAfterWritingWhatWasDecoded) {
  for (const size_t failOffset : {size_t{0}, withMarker_->size() / 2}) {
    CRefPtr<CLzmaDecoder> decoder(new CLzmaDecoder);
    CRefPtr<CTestReadStream> in(new CTestReadStream(*withMarker_));
    CRefPtr<CTestWriteStream> out(new CTestWriteStream);
    in->failOffset = failOffset;
    in->pieceSize = 4096;
    const Bytes block = Block();
    ASSERT_EQ(decoder->SetPropertyBlock(block.data(), 5), S_OK);
    // The 5 is the input stream's own failure result. Code must hand it on unchanged and not
    // report S_FALSE, which is its answer to a stream that merely ends too early.
    EXPECT_EQ(decoder->Code(in, out, nullptr, nullptr, nullptr), 5) << failOffset;
    EXPECT_TRUE(IsPrefix(out->written, *data_));
    EXPECT_EQ(out->written.empty(), failOffset == 0);
  }
}

// A write that fails must surface with the stream's own result, 28. A short write has to become
// E_FAIL instead.
struct OutputFailureCase {
  const char* name;
  size_t acceptLimit;
  bool shortWrite;
  HRESULT expected;
};

TEST_F(DecoderCodeTest, OutputFailureReturnsItsResultAndStopsWriting) {
  const OutputFailureCase cases[] = {
      {"first write fails", 0, false, 28},
      {"a later write fails", 100000, false, 28},
      {"short write", 100000, true, E_FAIL},
  };
  for (const OutputFailureCase& c : cases) {
    CRefPtr<CLzmaDecoder> decoder(new CLzmaDecoder);
    CRefPtr<CTestReadStream> in(new CTestReadStream(*withMarker_));
    CRefPtr<CTestWriteStream> out(new CTestWriteStream);
    out->acceptLimit = c.acceptLimit;
    out->shortWrite = c.shortWrite;
    const Bytes block = Block();
    ASSERT_EQ(decoder->SetPropertyBlock(block.data(), 5), S_OK);
    EXPECT_EQ(decoder->Code(in, out, nullptr, nullptr, nullptr), c.expected) << c.name;
    EXPECT_TRUE(IsPrefix(out->written, *data_)) << c.name;
    // Nothing is written after the write that failed.
    size_t offered = 0;
    // writeSizes also records the refused write, so the sum leaves out the last entry. With a
    // limit of 100000 and 65536-byte writes, the second one fails and the sum is 65536; a third
    // attempt would raise it to 131072 and break the bound. Writing i + 1 < size() also keeps an
    // empty list from wrapping around.
    for (size_t i = 0; i + 1 < out->writeSizes.size(); i++) offered += out->writeSizes[i];
    EXPECT_LE(offered, c.acceptLimit) << c.name;
  }
}

TEST(DecoderWindow, ReadsMegabyteBlocksAndWritesAWindowAtATime) {
  const Bytes data = MakeTextBytes(3u << 20, 11);
  CRawStreamOptions options;
  options.dictionarySize = 1u << 16;
  const Bytes stream = EncodeWithLiblzma(data, options);
  CRefPtr<CLzmaDecoder> decoder(new CLzmaDecoder);
  CRefPtr<CTestReadStream> in(new CTestReadStream(stream));
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  const Bytes block = MaskedPropertyBlock(3, 0, 2, options.dictionarySize);
  ASSERT_EQ(decoder->SetPropertyBlock(block.data(), 5), S_OK);
  ASSERT_EQ(decoder->Code(in, out, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(out->written, data);
  ASSERT_GT(out->writeSizes.size(), 1u);
  // With a 64 KiB dictionary each write before the last must be one full window. The last is
  // exempt because it carries whatever is left.
  for (size_t i = 0; i + 1 < out->writeSizes.size(); i++) EXPECT_EQ(out->writeSizes[i], 1u << 16) << i;
  // The request stays at 1 MiB even when less than that remains in the stream.
  for (const uint32_t request : in->requestSizes) EXPECT_EQ(request, 1u << 20);
}

// The period is the distance of the matches, so it must fit in the dictionary. The size decides
// about wrapping: 6 MiB stays inside an 8 MiB window, while 4800000 bytes pass a 1.5 MiB window
// several times.
struct LongDistanceCase {
  const char* name;
  size_t period;
  size_t size;
  uint32_t dictionarySize;
};

// Matches that reach back further than the window's first size, and across the
// point where the window starts again at its beginning.
TEST(DecoderWindow, KeepsDistantDataAsTheWindowGrowsAndWraps) {
  const LongDistanceCase cases[] = {
      {"growth to 8 MiB", 3u << 20, 6u << 20, 8u << 20},
      {"growth to 1.5 MiB then wrap", 1200000, 4800000, 1536u << 10},
      {"4 KiB window wraps", 3000, 200000, 4096},
  };
  for (const LongDistanceCase& c : cases) {
    const Bytes period = MakeRandomBytes(c.period, 3);
    Bytes data;
    while (data.size() < c.size) data.insert(data.end(), period.begin(), period.end());
    // The loop appends whole periods and may overshoot: 67 periods of 3000 give 201000 bytes, cut
    // here to 200000.
    data.resize(c.size);
    CRawStreamOptions options;
    options.dictionarySize = c.dictionarySize;
    const Bytes stream = EncodeWithLiblzma(data, options);
    // The first period is random and costs about its own length; all later ones must fit in a
    // fiftieth of the data. For the 1200000-byte period this allows 1296000 bytes out of 4800000,
    // so the distant matches under test are really in the stream.
    ASSERT_LT(stream.size(), c.period + c.size / 50) << c.name << ": the repeats must be coded as matches";
    const uint64_t size = data.size();
    for (const uint64_t* outSize : {static_cast<const uint64_t*>(nullptr), &size}) {
      const CDecodeOutcome outcome =
          DecodeStream(MaskedPropertyBlock(3, 0, 2, c.dictionarySize), stream, outSize);
      EXPECT_EQ(outcome.result, S_OK) << c.name;
      EXPECT_TRUE(outcome.output == data) << c.name;
    }
  }
}

TEST(DecoderReuse, EachCallDecodesANewStreamWithTheLastBlock) {
  struct Stream {
    CRawStreamOptions options;
    Bytes data;
    Bytes encoded;
  };
  Stream streams[3];
  streams[0].options.dictionarySize = 1u << 20;
  streams[1].options.lc = 0;
  streams[1].options.lp = 2;
  streams[1].options.pb = 0;
  streams[1].options.dictionarySize = 4096;
  streams[2].options.lc = 4;
  streams[2].options.pb = 4;
  streams[2].options.endMarker = false;
  for (int i = 0; i < 3; i++) {
    streams[i].data = MakeTextBytes(100000 + 30000 * i, 20 + i);
    streams[i].encoded = EncodeWithLiblzma(streams[i].data, streams[i].options);
  }
  CRefPtr<CLzmaDecoder> decoder(new CLzmaDecoder);
  // The order makes one object go from a 1 MiB dictionary to 4096 bytes, take the same block
  // twice, then grow again. The sum lc + lp, which sets the number of literal probabilities, runs
  // 3, 2, 2, 4, 3, so tables left from an earlier block would show.
  for (const int i : {0, 1, 1, 2, 0}) {
    const CRawStreamOptions& o = streams[i].options;
    const Bytes block = MaskedPropertyBlock(o.lc, o.lp, o.pb, o.dictionarySize);
    ASSERT_EQ(decoder->SetPropertyBlock(block.data(), 5), S_OK);
    // The second pass sets no block again, so Code itself must reset the probabilities, the window
    // and the match history.
    for (int repeat = 0; repeat < 2; repeat++) {
      CRefPtr<CTestReadStream> in(new CTestReadStream(streams[i].encoded));
      CRefPtr<CTestWriteStream> out(new CTestWriteStream);
      // The size is passed for all three streams because the last has no end marker.
      const uint64_t size = streams[i].data.size();
      EXPECT_EQ(decoder->Code(in, out, nullptr, &size, nullptr), S_OK) << i;
      EXPECT_TRUE(out->written == streams[i].data) << i;
      // One reference belongs to the local pointer and one to this AddRef; 3 would mean that the
      // decoder still holds the stream. The Release below undoes the probe.
      EXPECT_EQ(in->AddRef(), 2u) << "the decoder gave its reference back";
      in->Release();
    }
  }
}

}  // namespace
