// The encoder with the threads property set: one stream, the same bytes for every
// thread count (also with more threads than processors), decodable by the
// project's decoder and by liblzma for every kind of setting; unknown sizes, an
// input of one group, and the streams' and progress callback's failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "affinity_scope.h"
#include "base/stop_flag.h"
#include "codec/grouped_encoder_backend.h"
#include "codec/lzma_encoder.h"
#include "encoder_test_support.h"

namespace {

// Several groups at dictionaries of up to 1 MiB (groups of at most 4 MiB, at
// least a quarter of that for a known size).
constexpr size_t kSeveralGroups = 2300000;

Bytes GroupedTestData(size_t size) {
  Bytes data = MakeTextBytes(size / 2 + 1, 31);
  const Bytes noise = MakeRandomBytes(size / 10, 32);
  data.insert(data.end(), noise.begin(), noise.end());
  while (data.size() < size) {
    data.insert(data.end(), data.begin(), data.begin() + static_cast<ptrdiff_t>(std::min(data.size(), size - data.size())));
  }
  data.resize(size);
  return data;
}

CRefPtr<CLzmaEncoder> GroupedEncoder(const CEncoderConfig& config, uint32_t threads) {
  CRefPtr<CLzmaEncoder> encoder = MakeEncoder(config);
  const uint32_t id = kPropThreads;
  const PropertyValue value = PropertyValue::UInt32(threads);
  EXPECT_EQ(encoder->SetProperties(&id, &value, 1), S_OK);
  return encoder;
}

Bytes MaskedBlock(CLzmaEncoder* encoder) {
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  EXPECT_EQ(encoder->WriteProperties(out), S_OK);
  return out->written;
}

// Encodes data (its size told to the encoder unless unknownSize) and checks the
// stream with our decoder and a library decoder.
Bytes EncodeAndCheck(const CEncoderConfig& config, uint32_t threads, const Bytes& data, bool unknownSize = false) {
  CRefPtr<CLzmaEncoder> encoder = GroupedEncoder(config, threads);
  const uint64_t size = data.size();
  const CEncodeOutcome outcome = EncodeBytes(encoder, data, nullptr, unknownSize ? nullptr : &size);
  EXPECT_EQ(outcome.result, S_OK) << Describe(config);
  const CDecodeOutcome decoded = DecodeStream(MaskedBlock(encoder), outcome.stream, config.endMarker ? nullptr : &size);
  EXPECT_EQ(decoded.result, S_OK) << Describe(config);
  EXPECT_TRUE(decoded.output == data) << "our decoder, " << Describe(config);
  ExpectLibraryDecodes(outcome.stream, config, data);
  return outcome.stream;
}

TEST(GroupedEncoder, EveryKindOfSettingGivesAStreamBothDecodersRead) {
  const Bytes data = GroupedTestData(kSeveralGroups);
  const CEncoderConfig configs[] = {
      Config(3, 0, 2, 1u << 16, 32, L"BT4", 1, false),
      Config(0, 2, 0, 1u << 20, 273, L"BT2", 1, true),
      Config(4, 0, 4, 1u << 18, 5, L"BT3", 0, false),
      Config(1, 3, 3, 1u << 17, 64, L"HC4", 2, false),
      Config(0, 4, 1, 4096, 16, L"HC3", 0, true),
      Config(2, 2, 2, 1u << 16, 128, L"PAT2H", 2, false),
      Config(0, 1, 2, 1u << 19, 48, L"BT4B", 1, true),
      // Settings liblzma cannot encode keep the one-stream coding of the other back end.
      Config(8, 4, 2, 1u << 16, 32, L"BT4", 1, false),
      Config(3, 0, 2, 4095, 32, L"BT4", 1, true),
  };
  for (const CEncoderConfig& config : configs) EncodeAndCheck(config, 3, data);
}

TEST(GroupedEncoder, EveryThreadCountGivesTheSameBytes) {
  const Bytes data = GroupedTestData(kSeveralGroups);
  const CEncoderConfig config = Config(0, 1, 2, 1u << 16, 32, L"BT4", 1, false);
  const Bytes oneThread = EncodeAndCheck(config, 1, data);
  const uint32_t processors = std::max(1u, std::thread::hardware_concurrency());
  for (const uint32_t threads : {2u, 4u, 8u, 0u, 3 * processors}) {
    EXPECT_TRUE(EncodeAndCheck(config, threads, data) == oneThread) << threads << " threads";
  }
  // More threads than the one processor the coding may run on.
  const std::vector<int> allowed = korvane_test::AllowedProcessors();
  ASSERT_FALSE(allowed.empty());
  const korvane_test::CAffinityScope oneProcessor({allowed.front()});
  ASSERT_TRUE(oneProcessor.Applied());
  EXPECT_TRUE(EncodeAndCheck(config, 6, data) == oneThread);
  EXPECT_TRUE(EncodeAndCheck(config, 0, data) == oneThread);
}

TEST(GroupedEncoder, UnknownSizesAndSmallInputs) {
  const CEncoderConfig marked = Config(3, 0, 2, 1u << 16, 32, L"HC4", 0, true);
  // The settings' groups (256 KiB here), five of them.
  const Bytes data = GroupedTestData(1200000);
  EXPECT_TRUE(EncodeAndCheck(marked, 4, data, true) == EncodeAndCheck(marked, 1, data, true));
  for (const size_t size : {size_t{0}, size_t{1}, size_t{60000}}) {
    const Bytes small = GroupedTestData(size);
    EncodeAndCheck(marked, 4, small, true);
    // An input known to fit one group is the one-stream coding's stream.
    const CEncoderConfig plain = Config(3, 0, 2, 1u << 16, 32, L"HC4", 0, false);
    const uint64_t known = small.size();
    const CEncodeOutcome oneStream = EncodeBytes(MakeEncoder(plain), small, nullptr, &known);
    EXPECT_TRUE(EncodeAndCheck(plain, 4, small) == oneStream.stream) << size;
  }
}

TEST(GroupedEncoder, FailuresOfTheStreamsAndTheProgressEndTheCoding) {
  const Bytes data = GroupedTestData(kSeveralGroups);
  const CEncoderConfig config = Config(3, 0, 2, 1u << 16, 32, L"HC4", 0, false);
  const uint64_t size = data.size();

  CRecordingProgress progress;
  EXPECT_EQ(EncodeBytes(GroupedEncoder(config, 2), data, &progress, &size).result, S_OK);
  ASSERT_FALSE(progress.reports.empty());
  for (size_t i = 1; i < progress.reports.size(); i++) {
    EXPECT_GE(progress.reports[i].first, progress.reports[i - 1].first);
    EXPECT_GE(progress.reports[i].second, progress.reports[i - 1].second);
  }
  EXPECT_LE(progress.reports.back().first, size);

  CRecordingProgress refusing;
  refusing.result = E_ABORT;
  EXPECT_EQ(EncodeBytes(GroupedEncoder(config, 2), data, &refusing, &size).result, E_ABORT);

  CRefPtr<CTestReadStream> in(new CTestReadStream(data));
  CRefPtr<CTestWriteStream> out(new CTestWriteStream);
  out->acceptLimit = 1000;
  EXPECT_EQ(GroupedEncoder(config, 2)->Code(in, out, &size, nullptr, nullptr), out->failResult);

  CRefPtr<CTestReadStream> failingIn(new CTestReadStream(data));
  failingIn->failOffset = data.size() / 2;
  CRefPtr<CTestWriteStream> anyOut(new CTestWriteStream);
  EXPECT_EQ(GroupedEncoder(config, 2)->Code(failingIn, anyOut, &size, nullptr, nullptr), failingIn->failResult);
}

// The stop flag cannot be cleared, so each coding that meets it runs in a child.
TEST(GroupedEncoder, AStopRequestedEndsTheCodingWithAbort) {
  // A fresh child, since this one may have run threads already.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Bytes data = GroupedTestData(kSeveralGroups);
  const CEncoderConfig config = Config(3, 0, 2, 1u << 20, 32, L"BT4", 0, false);
  const uint64_t size = data.size();
  for (const bool grouped : {true, false}) {
    SCOPED_TRACE(grouped ? "grouped" : "one stream");
    EXPECT_EXIT(
        {
          RequestStop(SIGINT);
          CRefPtr<CLzmaEncoder> encoder = grouped ? GroupedEncoder(config, 3) : MakeEncoder(config);
          const CEncodeOutcome outcome = EncodeBytes(encoder, data, nullptr, &size);
          _exit(outcome.result == E_ABORT ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST(GroupedEncoder, FewerThreadsRunWhereTheMemoryLimitIsShort) {
  if (KORVANE_TEST_SANITIZED) GTEST_SKIP() << "address-space limits do not work under a sanitizer";
  const Bytes data = GroupedTestData(kSeveralGroups);
  const CEncoderConfig config = Config(3, 0, 2, 1u << 20, 32, L"BT4", 0, false);
  const Bytes expected = EncodeAndCheck(config, 1, data);
  const uint64_t size = data.size();
  // With the size unknown, nothing but the memory holds the count below what was asked.
  CEncoderSettings settings;
  settings.dictionarySize = config.dictionarySize;
  settings.threads = 64;
  ASSERT_EQ(GroupedThreadCount(settings, nullptr), 64u);
  constexpr uint64_t kHeadroom = uint64_t{400} << 20;
  // The limit the encoder gets leaves room for the test's own streams.
  settings.memoryLimit = kHeadroom - (uint64_t{40} << 20);
  const uint32_t threads = GroupedThreadCount(settings, nullptr);
  EXPECT_GE(threads, 2u);
  EXPECT_LT(threads, 64u);
  EXPECT_TRUE(korvane_test::HoldsUnderAddressSpaceLimit(kHeadroom, [&] {
    CRefPtr<CLzmaEncoder> encoder = GroupedEncoder(config, 64);
    encoder->SetMemoryLimit(settings.memoryLimit);
    const CEncodeOutcome outcome = EncodeBytes(encoder, data, nullptr, &size);
    return outcome.result == S_OK && outcome.stream == expected;
  }));
  // Below one thread's memory the encoder refuses before it writes a byte.
  CRefPtr<CLzmaEncoder> starved = GroupedEncoder(config, 4);
  starved->SetMemoryLimit(GroupedOneThreadMemory(settings, &size) - 1);
  EXPECT_EQ(starved->Prepare(&size), E_OUTOFMEMORY);
}

}  // namespace
