// DecodeFlatBuffer and the size of the probability array it is given.
#include "codec/flat_decoder.h"

#include <gtest/gtest.h>

#include "decoder_test_support.h"

namespace {

TEST(FlatDecoderProbabilities, SizeMatchesTheFormula) {
  // 1847 fixed cells (the distance footers keep an unused first cell) and the literal coders.
  for (uint32_t lc = 0; lc <= 8; lc++) {
    for (uint32_t lp = 0; lp <= 4; lp++) {
      // Each of the 2^(lc + lp) literal coders has 0x300 cells of two bytes, and 0xE6E is 1847 *
      // 2. For lc 3 and lp 0 this gives 6144 * 2 + 3694 = 15982 bytes.
      EXPECT_EQ(FlatDecoderProbabilityBytes(lc, lp), (0x300u << (lc + lp)) * 2 + 0xE6E) << lc << " " << lp;
    }
  }
}

class FlatDecoderTest : public ::testing::Test {
 protected:
  // Runs one decoding and leaves the output and both counts in the fixture for the test to
  // inspect, also after an error.
  int Decode(const CFlatDecoderSettings& settings, const Bytes& input, size_t capacity) {
    // The cells are refilled with garbage on every call, so a decoder that relied on the caller to
    // initialise them would fail.
    probabilities_.assign(FlatDecoderProbabilityBytes(settings.lc, settings.lp) / 2, 0xA5A5);
    output_.assign(capacity + 1, 0xEE);  // one guard byte past the capacity
    const int result = DecodeFlatBuffer(settings, probabilities_.data(), input.data(),
                                        static_cast<uint32_t>(input.size()), &consumed_, output_.data(),
                                        static_cast<uint32_t>(capacity), &produced_);
    EXPECT_EQ(output_[capacity], 0xEE) << "wrote past the capacity";
    // This drops the guard byte and any room left unused, so it must follow the guard check.
    output_.resize(produced_);
    return result;
  }

  std::vector<uint16_t> probabilities_;
  Bytes output_;
  uint32_t consumed_ = 0;
  uint32_t produced_ = 0;
};

TEST_F(FlatDecoderTest, InputShorterThanFiveBytesIsADataError) {
  const Bytes stream = EncodeWithLiblzma(Bytes(100, 'x'));
  // The range decoder starts from the first five bytes of a stream, so sizes 0 to 4 cannot even
  // begin, although the bytes present are valid.
  for (size_t size = 0; size < 5; size++) {
    EXPECT_EQ(Decode({3, 0, 2}, Bytes(stream.begin(), stream.begin() + size), 100), kFlatDecodeDataError) << size;
  }
}

struct FlatCase {
  const char* name;
  bool marker;
  int64_t capacityOffset;  // capacity = data size + offset
  size_t padding;          // zero bytes after the stream
  size_t cutBytes;         // bytes taken off the end of the stream
  int expected;
  // Compared only when the decoding succeeds; the rows that expect a data error do not use it.
  int64_t producedOffset;  // produced = data size + offset
};

TEST_F(FlatDecoderTest, DecodesUpToTheCapacityOrTheMarker) {
  const Bytes data = MakeTextBytes(200000, 3);
  const int64_t n = static_cast<int64_t>(data.size());
  const FlatCase cases[] = {
      {"no marker, exact capacity", false, 0, 0, 0, kFlatDecodeOk, 0},
      {"no marker, padded", false, 0, 3, 0, kFlatDecodeOk, 0},
      {"marker, larger capacity", true, 100, 0, 0, kFlatDecodeOk, 0},
      {"marker, padded", true, 100, 4, 0, kFlatDecodeOk, 0},
      {"smaller capacity", false, -150000, 0, 0, kFlatDecodeOk, -150000},
      {"zero capacity", false, -n, 0, 0, kFlatDecodeOk, -n},
      {"no marker, capacity beyond the data", false, 1, 0, 0, kFlatDecodeDataError, 0},
      {"cut stream", false, 0, 0, 1000, kFlatDecodeDataError, 0},
  };
  for (const FlatCase& c : cases) {
    CRawStreamOptions options;
    options.endMarker = c.marker;
    Bytes stream = EncodeWithLiblzma(data, options);
    const size_t streamSize = stream.size();
    // The cut comes before the padding, so it removes real stream bytes and not the zeros added
    // next.
    stream.resize(stream.size() - c.cutBytes);
    stream.resize(stream.size() + c.padding, 0);
    // The offset may be negative: 200000 - 150000 leaves room for 50000 bytes, and -n leaves none.
    const int result = Decode({3, 0, 2}, stream, static_cast<size_t>(n + c.capacityOffset));
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_LE(consumed_, stream.size()) << c.name;
    // Only the bytes produced are compared, so a cut stream must also have delivered a correct
    // beginning of the data.
    EXPECT_TRUE(std::equal(output_.begin(), output_.end(), data.begin())) << c.name;
    if (result == kFlatDecodeOk) {
      EXPECT_EQ(static_cast<int64_t>(produced_), n + c.producedOffset) << c.name;
      // With 3 bytes of padding the input is 3 longer than streamSize, and the decoder must not
      // count them. A smaller capacity ends inside the stream, where this would show nothing.
      if (c.capacityOffset >= 0) {
        EXPECT_LE(consumed_, streamSize) << c.name << ": padding is not consumed";
      }
    }
  }
}

TEST_F(FlatDecoderTest, InitialisesTheCallersCellsForEachSetting) {
  // lc + lp up to 4, as liblzma encodes them; the cells start out as garbage each time.
  const CFlatDecoderSettings settings[] = {{0, 0, 0}, {0, 1, 2}, {4, 0, 4}, {1, 3, 1}, {3, 0, 2}};
  const Bytes data = MakeTextBytes(50000, 8);
  for (const CFlatDecoderSettings& s : settings) {
    CRawStreamOptions options;
    // The stream has no header, so the encoder must be given the same three settings as the
    // decoder.
    options.lc = s.lc;
    options.lp = s.lp;
    options.pb = s.pb;
    // Without a marker the exact capacity is what ends the decoding.
    options.endMarker = false;
    EXPECT_EQ(Decode(s, EncodeWithLiblzma(data, options), data.size()), kFlatDecodeOk) << s.lc << s.lp << s.pb;
    EXPECT_TRUE(output_ == data) << s.lc << s.lp << s.pb;
  }
}

}  // namespace
