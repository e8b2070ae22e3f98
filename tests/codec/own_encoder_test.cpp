// The project's own encoder behind CLzmaEncoder (kPropOwnEncoder): every stream it
// writes must decode to its input through the project's decoder, through
// liblzma's raw LZMA1 decoder and through xz (both where lc + lp <= 4), with the
// end marker exactly when asked, for a table of settings (settings liblzma cannot
// encode included) and of data chosen for the places an encoder goes wrong. Its
// streams must also be about as small as liblzma's, which catches wrong prices:
// they still decode, only larger.
#include <gtest/gtest.h>
#include <lzma.h>

#include <string>
#include <vector>

#include "codec/lzma_decoder.h"
#include "codec/property_block.h"
#include "encoder_test_support.h"
#include "memory_test_streams.h"
#include "process_runner.h"

namespace {

const char kXz[] = "/usr/bin/xz";

CRefPtr<CLzmaEncoder> MakeOwnEncoder(const CEncoderConfig& config) {
  CRefPtr<CLzmaEncoder> encoder = MakeEncoder(config);
  const uint32_t id = kPropOwnEncoder;
  const PropertyValue value = PropertyValue::Bool(true);
  EXPECT_EQ(encoder->SetProperties(&id, &value, 1), S_OK);
  return encoder;
}

void ExpectProjectDecoderDecodes(const Bytes& stream, const CEncoderConfig& config, const Bytes& expected) {
  uint8_t block[kPropertyBlockSize];
  EncodePropertyBlock(config.lc, config.lp, config.pb, config.dictionarySize, block);
  CRefPtr<CLzmaDecoder> decoder(new CLzmaDecoder);
  ASSERT_EQ(decoder->SetPropertyBlock(block, kPropertyBlockSize), S_OK);
  CRefPtr<CTestReadStream> in(new CTestReadStream(stream));
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  // With an end marker the decoder is not told the size and must stop at the marker.
  const uint64_t size = config.endMarker ? ~uint64_t{0} : expected.size();
  EXPECT_EQ(decoder->Code(in, out, nullptr, &size, nullptr), S_OK);
  EXPECT_TRUE(out->written == expected) << "the project's decoder gives " << out->written.size() << " bytes";
}

// xz reads the classic .lzma file: the property block unmasked, then the length
// (all ones when the stream ends with its marker). It takes only dictionary sizes
// of 2^n or 2^n + 2^(n-1) in that header, so the header names the next power of
// two; the other two decoders check the distances against the exact size.
void ExpectXzDecodes(const Bytes& stream, const CEncoderConfig& config, const Bytes& expected) {
  std::string file;
  file += static_cast<char>((config.pb * 5 + config.lp) * 9 + config.lc);
  uint32_t dictionarySize = 1;
  while (dictionarySize < config.dictionarySize) dictionarySize <<= 1;
  for (int i = 0; i < 4; i++) file += static_cast<char>(dictionarySize >> (8 * i));
  const uint64_t length = config.endMarker ? ~uint64_t{0} : expected.size();
  for (int i = 0; i < 8; i++) file += static_cast<char>(length >> (8 * i));
  file.append(stream.begin(), stream.end());
  korvane_test::CProcessOptions options;
  options.standardInput = file;
  const korvane_test::CProcessResult xz =
      korvane_test::RunProcess({kXz, "--format=lzma", "--decompress", "--single-stream", "-c"}, options);
  EXPECT_EQ(xz.exitStatus, 0) << xz.standardError;
  EXPECT_TRUE(xz.standardOutput == std::string(expected.begin(), expected.end()))
      << "xz gives " << xz.standardOutput.size() << " bytes";
}

struct CDataCase {
  const char* name;
  Bytes data;
};

// Bytes that repeat with the given period, one in 61 of them changed, so that
// literals, short reps and reps at every alignment of lp and pb are all coded.
Bytes PeriodicBytes(size_t size, uint32_t period) {
  const Bytes noise = MakeRandomBytes(size + period, period);
  Bytes data(size);
  for (size_t i = 0; i < size; i++) data[i] = i % 61 == 0 ? noise[i + period] : noise[i % period];
  return data;
}

// A random block, then the same block again: the second copy matches the first at
// exactly the distance dictionarySize - 1, the farthest the dictionary allows,
// and one byte past it, at the dictionary size itself, which is not allowed.
Bytes DictionaryEdgeBytes(uint32_t dictionarySize) {
  Bytes data = MakeRandomBytes(dictionarySize, 71);
  data.insert(data.end(), data.begin(), data.begin() + dictionarySize / 2);
  const Bytes shifted = MakeRandomBytes(dictionarySize + 1, 72);
  data.insert(data.end(), shifted.begin(), shifted.end());
  data.insert(data.end(), shifted.begin(), shifted.begin() + dictionarySize / 2);
  return data;
}

// Random blocks repeated many times over: matches of 273 bytes, the longest there
// is, one after the other, and a byte changed now and then to break them.
Bytes LongMatchBytes(size_t size) {
  const Bytes block = MakeRandomBytes(1000, 81);
  Bytes data;
  for (size_t i = 0; data.size() < size; i++) {
    data.insert(data.end(), block.begin(), block.end());
    if (i % 7 == 3) data.back() ^= 0x5A;
  }
  data.resize(size);
  return data;
}

std::vector<CDataCase> DataCases(uint32_t dictionarySize) {
  std::vector<CDataCase> cases = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"two bytes", {0x42, 0x42}},
      {"run", Bytes(70000, 0)},
      {"text", MakeTextBytes(120000, 5)},
      {"incompressible", MakeRandomBytes(40000, 6)},
      {"long matches", LongMatchBytes(60000)},
      {"period 3", PeriodicBytes(30000, 3)},
      {"period 8", PeriodicBytes(30000, 8)},
      {"period 16", PeriodicBytes(30000, 16)},
  };
  if (dictionarySize <= (1u << 16)) cases.push_back({"dictionary edge", DictionaryEdgeBytes(dictionarySize)});
  return cases;
}

const std::vector<CEncoderConfig> kSettings = {
    // The program's defaults (preset -2), then the normal and fast modes on each finder.
    Config(0, 1, 2, 1u << 23, 128, L"BT4", 2, false),
    Config(3, 0, 2, 1u << 16, 32, L"BT4", 1, true),
    Config(3, 0, 2, 1u << 16, 32, L"BT4", 0, false),
    Config(3, 0, 2, 1u << 16, 64, L"BT2", 2, false),
    Config(3, 0, 2, 1u << 16, 64, L"BT3", 1, true),
    Config(3, 0, 2, 1u << 16, 64, L"HC3", 0, false),
    Config(3, 0, 2, 1u << 16, 64, L"HC4", 1, false),
    Config(3, 0, 2, 1u << 16, 64, L"HC4", 0, true),
    Config(3, 0, 2, 1u << 16, 64, L"PAT2R", 2, false),
    // The shortest and the longest fast bytes.
    Config(3, 0, 2, 1u << 16, 5, L"BT4", 2, false),
    Config(3, 0, 2, 1u << 16, 273, L"BT4", 2, true),
    Config(3, 0, 2, 1u << 16, 273, L"BT4", 0, false),
    // Every lp and pb; lc + lp above 4, which liblzma cannot code.
    Config(0, 4, 4, 1u << 16, 32, L"BT4", 1, false),
    Config(1, 3, 1, 1u << 16, 32, L"BT4", 0, false),
    Config(4, 2, 3, 1u << 16, 32, L"BT4", 2, true),
    Config(8, 4, 4, 1u << 16, 32, L"BT4", 2, false),
    Config(8, 0, 0, 1u << 16, 32, L"HC4", 0, true),
    // Dictionaries below 4096 bytes, which liblzma cannot code either.
    Config(3, 0, 2, 1, 32, L"BT4", 2, false),
    Config(3, 0, 2, 2, 32, L"HC4", 0, true),
    Config(3, 0, 2, 255, 32, L"BT4", 1, false),
    Config(3, 0, 2, 4095, 273, L"BT4", 2, true),
    Config(3, 0, 2, 4096, 32, L"HC4", 1, false),
};

class OwnEncoderRoundTrip : public ::testing::TestWithParam<CEncoderConfig> {};

TEST_P(OwnEncoderRoundTrip, DecodesThroughEveryDecoder) {
  const CEncoderConfig& config = GetParam();
  const bool liblzmaReads = config.lc + config.lp <= LZMA_LCLP_MAX;
  for (const CDataCase& data : DataCases(config.dictionarySize)) {
    SCOPED_TRACE(data.name);
    CRefPtr<CLzmaEncoder> encoder = MakeOwnEncoder(config);
    const CEncodeOutcome outcome = EncodeBytes(encoder, data.data);
    ASSERT_EQ(outcome.result, S_OK);
    ExpectProjectDecoderDecodes(outcome.stream, config, data.data);
    // The library decoder also checks the marker: there exactly when asked for.
    ExpectLibraryDecodes(outcome.stream, config, data.data);
    if (liblzmaReads) ExpectXzDecodes(outcome.stream, config, data.data);
  }
}

std::string CaseName(const ::testing::TestParamInfo<CEncoderConfig>& info) {
  std::string name = Describe(info.param);
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Settings, OwnEncoderRoundTrip, ::testing::ValuesIn(kSettings), CaseName);

// Size against liblzma at the same settings, over data with matches of every kind:
// a price that is wrong shows as a larger stream long before a stream goes wrong.
TEST(OwnEncoder, StreamsAreAboutAsSmallAsLiblzmas) {
  Bytes data = MakeTextBytes(400000, 91);
  const Bytes code = PeriodicBytes(100000, 12);
  data.insert(data.end(), code.begin(), code.end());
  const Bytes noise = MakeRandomBytes(20000, 92);
  data.insert(data.end(), noise.begin(), noise.end());
  struct CRow {
    CEncoderConfig config;
    double largest;  // own size / liblzma size
  };
  const CRow rows[] = {
      {Config(0, 1, 2, 1u << 23, 128, L"BT4", 2, false), 1.01},
      {Config(3, 0, 2, 1u << 20, 32, L"BT4", 1, false), 1.01},
      {Config(3, 0, 2, 1u << 20, 32, L"HC4", 1, false), 1.02},
      {Config(3, 0, 2, 1u << 20, 32, L"HC4", 0, false), 1.05},
      {Config(3, 0, 2, 1u << 20, 273, L"BT4", 2, false), 1.01},
  };
  for (const CRow& row : rows) {
    SCOPED_TRACE(Describe(row.config));
    CRefPtr<CLzmaEncoder> own = MakeOwnEncoder(row.config);
    CRefPtr<CLzmaEncoder> liblzma = MakeEncoder(row.config);
    const CEncodeOutcome ownOutcome = EncodeBytes(own, data);
    const CEncodeOutcome liblzmaOutcome = EncodeBytes(liblzma, data);
    ASSERT_EQ(ownOutcome.result, S_OK);
    ASSERT_EQ(liblzmaOutcome.result, S_OK);
    EXPECT_LE(static_cast<double>(ownOutcome.stream.size()), row.largest * liblzmaOutcome.stream.size())
        << ownOutcome.stream.size() << " bytes against liblzma's " << liblzmaOutcome.stream.size();
  }
}

// Each Code is a stream of its own: the same input gives the same bytes on the
// same encoder, after Prepare or without it, and in reads of any size.
TEST(OwnEncoder, EveryCodeStartsAFreshStream) {
  const CEncoderConfig config = Config(3, 0, 2, 1u << 16, 32, L"BT4", 2, true);
  const Bytes data = MakeTextBytes(50000, 93);
  CRefPtr<CLzmaEncoder> encoder = MakeOwnEncoder(config);
  const Bytes first = EncodeBytes(encoder, data).stream;
  EXPECT_TRUE(EncodeBytes(encoder, data).stream == first);
  const uint64_t size = data.size();
  ASSERT_EQ(encoder->Prepare(&size), S_OK);
  EXPECT_TRUE(EncodeBytes(encoder, data).stream == first);
  CRefPtr<CTestReadStream> in(new CTestReadStream(data));
  in->pieceSize = 777;
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  ASSERT_EQ(encoder->Code(in, out, nullptr, nullptr, nullptr), S_OK);
  EXPECT_TRUE(out->written == first);
}

TEST(OwnEncoder, ReportsProgressEveryFewKilobytesButNotAfterTheLastStep) {
  const CEncoderConfig config = Config(3, 0, 2, 1u << 16, 32, L"BT4", 1, false);
  const Bytes data = MakeTextBytes(200000, 94);
  CRefPtr<CLzmaEncoder> encoder = MakeOwnEncoder(config);
  CRefPtr<CRecordingProgress> progress(new CRecordingProgress);
  ASSERT_EQ(EncodeBytes(encoder, data, progress).result, S_OK);
  ASSERT_GE(progress->reports.size(), data.size() / 8192);
  uint64_t lastIn = 0;
  for (const auto& report : progress->reports) {
    EXPECT_GE(report.first, lastIn + 4096);
    lastIn = report.first;
  }
  EXPECT_LT(lastIn, data.size());
}

TEST(OwnEncoder, FailuresOfTheStreamsAndOfProgressAreItsResult) {
  const CEncoderConfig config = Config(3, 0, 2, 1u << 16, 32, L"BT4", 0, false);
  const Bytes data = MakeRandomBytes(3u << 20, 95);
  {
    CRefPtr<CLzmaEncoder> encoder = MakeOwnEncoder(config);
    CRefPtr<CTestReadStream> in(new CTestReadStream(data));
    in->failOffset = 100000;
    CRefPtr<CTestWriteStream> out(new CTestWriteStream);
    EXPECT_EQ(encoder->Code(in, out, nullptr, nullptr, nullptr), in->failResult);
  }
  {
    CRefPtr<CLzmaEncoder> encoder = MakeOwnEncoder(config);
    CRefPtr<CTestReadStream> in(new CTestReadStream(data));
    CRefPtr<CTestWriteStream> out(new CTestWriteStream);
    out->acceptLimit = 1u << 20;
    EXPECT_EQ(encoder->Code(in, out, nullptr, nullptr, nullptr), out->failResult);
  }
  {
    CRefPtr<CLzmaEncoder> encoder = MakeOwnEncoder(config);
    CRefPtr<CRecordingProgress> progress(new CRecordingProgress);
    progress->result = E_ABORT;
    EXPECT_EQ(EncodeBytes(encoder, data, progress).result, E_ABORT);
    EXPECT_EQ(progress->reports.size(), 1u);
  }
}

}  // namespace
