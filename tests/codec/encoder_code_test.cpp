// The encoder's Code: empty input, progress reports, failures of the streams, of the
// progress callback and of memory, repeated streams on one object, the input-size
// hint, a preparation before the first stream, and the rule that no match reaches
// back as far as the dictionary size.
#include <gtest/gtest.h>

#include <algorithm>

#include "codec/lzma_encoder.h"
#include "codec/property_block.h"
#include "encoder_test_support.h"

namespace {

// One setting per back end: liblzma's, and the two reasons for the project's own
// encoder (settings liblzma refuses).
CEncoderConfig LiblzmaConfig() { return {}; }
CEncoderConfig WideLiteralConfig() {
  CEncoderConfig config;
  config.lc = 8;
  config.lp = 4;
  return config;
}
CEncoderConfig TinyDictionaryConfig() {
  CEncoderConfig config;
  config.dictionarySize = 4095;
  return config;
}
const CEncoderConfig kBackendConfigs[] = {LiblzmaConfig(), WideLiteralConfig(), TinyDictionaryConfig()};

Bytes MaskedBlockOf(CLzmaEncoder* encoder) {
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  EXPECT_EQ(encoder->WriteProperties(out), S_OK);
  return out->written;
}

Bytes DecodeWithCoder(CLzmaEncoder* encoder, const Bytes& stream, uint64_t size) {
  const CDecodeOutcome outcome = DecodeStream(MaskedBlockOf(encoder), stream, &size);
  EXPECT_EQ(outcome.result, S_OK);
  return outcome.output;
}

TEST(EncoderCode, EmptyInputGivesTheFlushBytesAndTheMarkerWhenAsked) {
  for (CEncoderConfig config : kBackendConfigs) {
    for (bool endMarker : {false, true}) {
      config.endMarker = endMarker;
      const CEncodeOutcome outcome = EncodeBytes(MakeEncoder(config), {});
      ASSERT_EQ(outcome.result, S_OK) << Describe(config);
      if (endMarker) {
        EXPECT_GT(outcome.stream.size(), 5u) << Describe(config);
      } else {
        EXPECT_EQ(outcome.stream, Bytes(5, 0)) << Describe(config);
      }
      ExpectLibraryDecodes(outcome.stream, config, {});
    }
  }
}

TEST(EncoderProgress, ReportsEvery4096BytesButNeverAfterTheLastStep) {
  const struct {
    size_t inputSize;
    size_t reports;
  } kCases[] = {{0, 0}, {4095, 0}, {4096, 0}, {4097, 1}, {8192, 1}, {8193, 2}, {100000, 24}, {(1u << 20) + 1, 256}};
  for (const auto& c : kCases) {
    const Bytes data = MakeTextBytes(c.inputSize, 3);
    CRefPtr<CRecordingProgress> progress(new CRecordingProgress);
    const CEncodeOutcome outcome = EncodeBytes(MakeEncoder(LiblzmaConfig()), data, progress);
    ASSERT_EQ(outcome.result, S_OK);
    ASSERT_EQ(progress->reports.size(), c.reports) << c.inputSize << " input bytes";
    for (size_t i = 0; i < progress->reports.size(); i++) {
      EXPECT_EQ(progress->reports[i].first, (i + 1) * 4096) << i;
      if (i != 0) {
        EXPECT_GE(progress->reports[i].second, progress->reports[i - 1].second) << i;
      }
    }
    ExpectLibraryDecodes(outcome.stream, LiblzmaConfig(), data);
  }
}

// The own encoder, which serves the settings liblzma refuses, reports once a step of
// 4096 bytes is parsed: during a long input, in order, and never once the input is
// used up.
TEST(EncoderProgress, OwnBackEndReportsDuringLongInputsOnly) {
  for (const CEncoderConfig& config : {WideLiteralConfig(), TinyDictionaryConfig()}) {
    for (size_t inputSize : {size_t{4095}, size_t{20000}, size_t{1} << 20}) {
      const Bytes data = MakeTextBytes(inputSize, 4);
      CRefPtr<CRecordingProgress> progress(new CRecordingProgress);
      const CEncodeOutcome outcome = EncodeBytes(MakeEncoder(config), data, progress);
      ASSERT_EQ(outcome.result, S_OK);
      if (inputSize < 4096) {
        EXPECT_TRUE(progress->reports.empty()) << Describe(config) << " " << inputSize;
        continue;
      }
      ASSERT_GE(progress->reports.size(), inputSize / 4096 / 2) << Describe(config);
      for (size_t i = 1; i < progress->reports.size(); i++) {
        EXPECT_GT(progress->reports[i].first, progress->reports[i - 1].first);
      }
      EXPECT_LT(progress->reports.back().first, inputSize);
      ExpectLibraryDecodes(outcome.stream, config, data);
    }
  }
}

TEST(EncoderProgress, AFailingReportEndsCodeWithItsResult) {
  for (const CEncoderConfig& config : kBackendConfigs) {
    CRefPtr<CRecordingProgress> progress(new CRecordingProgress);
    progress->result = E_ABORT;
    const CEncodeOutcome outcome = EncodeBytes(MakeEncoder(config), MakeTextBytes(1 << 20, 5), progress);
    EXPECT_EQ(outcome.result, E_ABORT) << Describe(config);
    EXPECT_EQ(progress->reports.size(), 1u) << Describe(config);
  }
}

TEST(EncoderCode, WritesBlocksOfUpTo1MiB) {
  for (const CEncoderConfig& config : kBackendConfigs) {
    const Bytes data = MakeRandomBytes(3u << 19, 6);
    CRefPtr<CTestReadStream> in(new CTestReadStream(data));
    CRefPtr<CTestWriteStream> out(new CTestWriteStream);
    ASSERT_EQ(MakeEncoder(config)->Code(in, out, nullptr, nullptr, nullptr), S_OK);
    ASSERT_GE(out->writeSizes.size(), 2u) << Describe(config);
    for (size_t i = 0; i + 1 < out->writeSizes.size(); i++) EXPECT_EQ(out->writeSizes[i], 1u << 20);
    EXPECT_LE(out->writeSizes.back(), 1u << 20);
    ExpectLibraryDecodes(out->written, config, data);
  }
}

TEST(EncoderCode, OutputFailuresEndCodeWithTheStreamResultOrEFail) {
  // The first 1 MiB block, or the final flush of a small stream.
  const size_t kInputSizes[] = {3u << 19, 1000};
  for (const CEncoderConfig& config : kBackendConfigs) {
    for (size_t inputSize : kInputSizes) {
      for (bool shortWrite : {false, true}) {
        CRefPtr<CTestReadStream> in(new CTestReadStream(MakeRandomBytes(inputSize, 8)));
        CRefPtr<CTestWriteStream> out(new CTestWriteStream);
        out->acceptLimit = 100;
        out->shortWrite = shortWrite;
        const HRESULT result = MakeEncoder(config)->Code(in, out, nullptr, nullptr, nullptr);
        EXPECT_EQ(result, shortWrite ? E_FAIL : out->failResult) << Describe(config) << " " << inputSize;
        EXPECT_EQ(out->writeSizes.size(), 1u) << "no writes after the failed one";
      }
    }
  }
}

TEST(EncoderCode, InputFailureEndsCodeWithItsResult) {
  for (const CEncoderConfig& config : kBackendConfigs) {
    CRefPtr<CTestReadStream> in(new CTestReadStream(MakeTextBytes(100000, 9)));
    in->failOffset = 30000;
    in->pieceSize = 10000;
    CRefPtr<CTestWriteStream> out(new CTestWriteStream);
    EXPECT_EQ(MakeEncoder(config)->Code(in, out, nullptr, nullptr, nullptr), in->failResult) << Describe(config);
  }
}

// The coder holds the streams only during Code.
TEST(EncoderCode, GivesTheStreamsBackWhateverTheResult) {
  for (size_t failOffset : {SIZE_MAX, size_t{10}}) {
    CRefPtr<CTestReadStream> in(new CTestReadStream(MakeTextBytes(5000, 9)));
    in->failOffset = failOffset;
    CRefPtr<CTestWriteStream> out(new CTestWriteStream);
    CRefPtr<CLzmaEncoder> encoder = MakeEncoder(LiblzmaConfig());
    encoder->Code(in, out, nullptr, nullptr, nullptr);
    EXPECT_EQ(in->AddRef(), 2u);
    EXPECT_EQ(out->AddRef(), 2u);
    in->Release();
    out->Release();
  }
}

// Each call is a complete stream of its own, also after a failed call and after
// the settings changed in between (the new match finder is the one used).
TEST(EncoderCode, EveryCallEncodesAnIndependentStream) {
  const Bytes data = MakeTextBytes(300000, 10);
  for (const CEncoderConfig& config : kBackendConfigs) {
    CRefPtr<CLzmaEncoder> encoder = MakeEncoder(config);
    const Bytes first = EncodeBytes(encoder, data).stream;
    EXPECT_EQ(EncodeBytes(encoder, data).stream, first) << Describe(config);
    CRefPtr<CRecordingProgress> abort(new CRecordingProgress);
    abort->result = E_ABORT;
    EXPECT_EQ(EncodeBytes(encoder, data, abort).result, E_ABORT);
    EXPECT_EQ(EncodeBytes(encoder, data).stream, first) << Describe(config);

    CEncoderConfig changed = config;
    changed.matchFinder = L"HC4";
    const uint32_t id = kPropMatchFinder;
    const PropertyValue value = PropertyValue::Text(changed.matchFinder);
    ASSERT_EQ(encoder->SetProperties(&id, &value, 1), S_OK);
    const Bytes afterChange = EncodeBytes(encoder, data).stream;
    EXPECT_EQ(afterChange, EncodeBytes(MakeEncoder(changed), data).stream) << Describe(changed);
    EXPECT_NE(afterChange, first);
    EXPECT_EQ(DecodeWithCoder(encoder, afterChange, data.size()), data);
  }
}

// The input size is a hint for sizing the match finder: whether right, too small
// or absent, the stream decodes with the property block that was set.
TEST(EncoderCode, InputSizeHintNeverChangesWhatDecodes) {
  CEncoderConfig config;
  config.dictionarySize = 1u << 23;
  for (const CEncoderConfig& base : {config, WideLiteralConfig()}) {
    CRefPtr<CLzmaEncoder> encoder = MakeEncoder(base);
    EXPECT_EQ(MaskedBlockOf(encoder), MaskedPropertyBlock(base.lc, base.lp, base.pb, base.dictionarySize));
    for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{70000}}) {
      const Bytes data = MakeTextBytes(size, 11);
      for (uint64_t hint : {uint64_t{size}, uint64_t{size / 3}, ~uint64_t{0}}) {
        const CEncodeOutcome outcome = EncodeBytes(encoder, data, nullptr, &hint);
        ASSERT_EQ(outcome.result, S_OK);
        EXPECT_EQ(DecodeWithCoder(encoder, outcome.stream, data.size()), data) << size << " hint " << hint;
      }
    }
  }
}

// A random block repeated at a fixed period compresses to a fraction only when the
// dictionary reaches back one period; one byte less and it must stay literal.
TEST(EncoderCode, NoMatchReachesBackAsFarAsTheDictionarySize) {
  const struct {
    uint32_t dictionarySize;
    size_t period;
    bool compressible;
  } kCases[] = {{1, 1000, false},    {999, 1000, false},   {1000, 1000, true},
                {4095, 4096, false}, {4096, 4096, true},   {4096, 4097, false}};
  for (const auto& c : kCases) {
    const Bytes block = MakeRandomBytes(c.period, 12);
    Bytes data;
    for (int i = 0; i < 12; i++) data.insert(data.end(), block.begin(), block.end());
    CEncoderConfig config;
    config.lc = 0;
    config.dictionarySize = c.dictionarySize;
    config.algorithm = 2;
    const CEncodeOutcome outcome = EncodeBytes(MakeEncoder(config), data);
    ASSERT_EQ(outcome.result, S_OK);
    if (c.compressible) {
      EXPECT_LT(outcome.stream.size(), data.size() / 5) << Describe(config) << " period " << c.period;
    } else {
      EXPECT_GT(outcome.stream.size(), data.size() * 9 / 10) << Describe(config) << " period " << c.period;
    }
    uint64_t size = data.size();
    const CDecodeOutcome decoded = DecodeStream(MaskedBlockOf(MakeEncoder(config)), outcome.stream, &size);
    EXPECT_EQ(decoded.result, S_OK);
    EXPECT_TRUE(decoded.output == data);
  }
}

// Prepare builds what Code then uses: the stream is the one a fresh encoder gives,
// also when the preparation was for another size hint.
TEST(EncoderCode, PreparedEncoderGivesTheSameStream) {
  const Bytes data = MakeTextBytes(200000, 14);
  const uint64_t size = data.size();
  for (const CEncoderConfig& config : kBackendConfigs) {
    const Bytes fresh = EncodeBytes(MakeEncoder(config), data, nullptr, &size).stream;
    for (const uint64_t* preparedFor : {&size, static_cast<const uint64_t*>(nullptr)}) {
      CRefPtr<CLzmaEncoder> encoder = MakeEncoder(config);
      ASSERT_EQ(encoder->Prepare(preparedFor), S_OK) << Describe(config);
      EXPECT_EQ(EncodeBytes(encoder, data, nullptr, &size).stream, fresh) << Describe(config);
    }
  }
}

// The largest dictionary needs far more than the child may allocate, and Prepare
// meets that as Code does (its match finder is built there, not left for Code).
TEST(EncoderCode, AllocationFailureGivesEOutOfMemory) {
  if (KORVANE_TEST_SANITIZED) GTEST_SKIP() << "the address sanitizer ends the process instead of failing an allocation";
  for (CEncoderConfig config : {LiblzmaConfig(), WideLiteralConfig()}) {
    config.dictionarySize = 1u << 28;
    for (const bool prepare : {false, true}) {
      const int result = RunWithAddressSpaceLimit(size_t{256} << 20, [&config, prepare] {
        CRefPtr<CLzmaEncoder> encoder = MakeEncoder(config);
        const HRESULT got = prepare ? encoder->Prepare(nullptr) : EncodeBytes(encoder, MakeTextBytes(100000, 13)).result;
        return got == E_OUTOFMEMORY ? 0 : 1;
      });
      EXPECT_EQ(result, 0) << Describe(config) << (prepare ? " Prepare" : " Code");
    }
  }
}

}  // namespace
