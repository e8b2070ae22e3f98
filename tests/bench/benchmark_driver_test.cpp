/*
 * Runs the benchmark driver and checks its exit result together with the text it prints into a
 * captured report. Some tests call RunBenchmark with its own coders, while the others use
 * RunScripted, which hands the driver wrappers around real LZMA coders. A wrapper keeps the real
 * coder for settings and lets a script take the place of the coding step, so a failure can be
 * raised at a chosen point. Where the output holds measured speeds, the tests check its form
 * instead of exact text.
 */
#include "bench/benchmark_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/benchmark_run.h"
#include "captured_report.h"
#include "codec/lzma_decoder.h"
#include "codec/lzma_encoder.h"
#include "report_form.h"

namespace {

using EncodeScript = std::function<HRESULT(CLzmaEncoder& lzma, IReadStream* in, IWriteStream* out,
                                           ICoderProgress* progress)>;
using DecodeScript =
    std::function<HRESULT(CLzmaDecoder& lzma, IReadStream* in, IWriteStream* out, const uint64_t* outSize)>;

HRESULT RealEncode(CLzmaEncoder& lzma, IReadStream* in, IWriteStream* out, ICoderProgress* progress) {
  return lzma.Code(in, out, nullptr, nullptr, progress);
}

// Hands outSize on because it bounds the decode; a script that changes it makes the decoder
// produce a different amount of data.
HRESULT RealDecode(CLzmaDecoder& lzma, IReadStream* in, IWriteStream* out, const uint64_t* outSize) {
  return lzma.Code(in, out, nullptr, outSize, nullptr);
}

// Takes its settings into a real LZMA encoder and codes as the test's script says.
class CScriptedEncoder : public CUnknownImpl<IStreamCoder, ICoderSetProperties, ICoderWriteProperties> {
 public:
  CScriptedEncoder(EncodeScript script, bool writesProperties)
      : lzma_(new CLzmaEncoder), script_(std::move(script)), writesProperties_(writesProperties) {}

  HRESULT SetProperties(const uint32_t* ids, const PropertyValue* values, uint32_t count) override {
    return lzma_->SetProperties(ids, values, count);
  }
  HRESULT WriteProperties(IWriteStream* out) override {
    // A failure here writes no bytes. The driver still goes on to encode, so the gap shows only
    // when the decoder receives its property block.
    return writesProperties_ ? lzma_->WriteProperties(out) : E_FAIL;
  }
  HRESULT Code(IReadStream* in, IWriteStream* out, const uint64_t*, const uint64_t*,
               ICoderProgress* progress) override {
    return script_(*lzma_, in, out, progress);
  }

 private:
  CRefPtr<CLzmaEncoder> lzma_;
  // Held as a copy, so state that must carry over between coders has to be captured by reference
  // in the script.
  EncodeScript script_;
  bool writesProperties_;
};

// Decodes through a real LZMA decoder as the test's script says.
class CScriptedDecoder : public CUnknownImpl<IStreamCoder, IDecoderSetProperties> {
 public:
  explicit CScriptedDecoder(DecodeScript script) : lzma_(new CLzmaDecoder), script_(std::move(script)) {}

  HRESULT SetPropertyBlock(const uint8_t* data, uint32_t size) override {
    return lzma_->SetPropertyBlock(data, size);
  }
  HRESULT Code(IReadStream* in, IWriteStream* out, const uint64_t*, const uint64_t* outSize,
               ICoderProgress*) override {
    return script_(*lzma_, in, out, outSize);
  }

 private:
  CRefPtr<CLzmaDecoder> lzma_;
  DecodeScript script_;
};

struct BenchRun {
  int result;
  std::string report;
};

BenchRun RunScripted(uint32_t iterations, uint32_t dictionarySize, bool isBt4, const EncodeScript& encode,
                     const DecodeScript& decode, bool writesProperties = true) {
  CCapturedReport report;
  // The factories capture by reference, which holds because the benchmark finishes before
  // RunScripted returns.
  int result = RunBenchmarkWithCoders(
      report.File(), iterations, dictionarySize, isBt4,
      [&] { return new CScriptedEncoder(encode, writesProperties); },
      [&] { return new CScriptedDecoder(decode); });
  return {result, report.Text()};
}

TEST(BenchmarkDriverTest, ZeroIterationsPrintNothingWhateverTheDictionary) {
  // The first two sizes are refused without BT4 once there is an iteration to run, so the empty
  // report shows that zero iterations win over the dictionary check.
  const uint32_t dictionarySizes[] = {0, 32767, 1 << 21, 0xFFFFFFFF};
  for (uint32_t dictionarySize : dictionarySizes) {
    for (bool isBt4 : {false, true}) {
      CCapturedReport report;
      EXPECT_EQ(RunBenchmark(report.File(), 0, dictionarySize, isBt4), 0);
      EXPECT_EQ(report.Text(), "") << dictionarySize;
    }
  }
}

TEST(BenchmarkDriverTest, DictionaryBelowTheMatchFindersLimitIsRefused) {
  struct Case {
    uint32_t dictionarySize;
    bool isBt4;
  };
  // The limit is 2^19 = 524288 with BT4 and 2^15 = 32768 without, so 524287 and 32767 are each one
  // short. 32768 is refused here only because BT4 is on.
  const Case cases[] = {{524287, true}, {32768, true}, {32767, false}, {0, false}};
  for (const Case& c : cases) {
    CCapturedReport report;
    EXPECT_EQ(RunBenchmark(report.File(), 1, c.dictionarySize, c.isBt4), 1);
    EXPECT_EQ(report.Text(), "\nError: dictionary size for benchmark must be >= 19 (512 KB)\n")
        << c.dictionarySize << " " << c.isBt4;
  }
}

// The smallest dictionary each match finder accepts runs through.
TEST(BenchmarkDriverTest, ReportHasOneRowPerIterationThenTheAverages) {
  struct Case {
    uint32_t iterations;
    uint32_t dictionarySize;
    bool isBt4;
  };
  const Case cases[] = {{1, 524288, true}, {2, 32768, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iterations);
    CCapturedReport report;
    // Stops at a failed run, since checking the form of an incomplete report would only add noise.
    ASSERT_EQ(RunBenchmark(report.File(), c.iterations, c.dictionarySize, c.isBt4), 0) << report.Text();
    ExpectCompleteReport(report.Text(), c.iterations);
  }
}

TEST(BenchmarkDriverTest, RefusedEncoderPropertiesAreAnIncorrectCommand) {
  CCapturedReport report;
  // One above 2^28 passes the driver's own minimum and is refused by the encoder's settings. The
  // header is already out by then, unlike with a dictionary that is too small.
  EXPECT_EQ(RunBenchmark(report.File(), 1, (1u << 28) + 1, true), 1);
  EXPECT_EQ(report.Text(), kHeader + "\nError: Incorrect command\n");
}

TEST(BenchmarkDriverTest, EncoderThatNeverReportsProgressIsAnInternalError) {
  const EncodeScript silent = [](CLzmaEncoder& lzma, IReadStream* in, IWriteStream* out, ICoderProgress*) {
    // The encoding itself is real; only the progress callback is withheld, and the driver depends
    // on it for its measurement.
    return lzma.Code(in, out, nullptr, nullptr, nullptr);
  };
  const BenchRun run = RunScripted(3, 32768, false, silent, RealDecode);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.report, kHeader + "\nError: Internal ERROR 1282\n");
}

TEST(BenchmarkDriverTest, EncoderFailuresNameTheirReason) {
  struct Case {
    HRESULT result;
    const char* message;
  };
  const Case cases[] = {{E_ABORT, "\nError: User break\n"},
                        {E_OUTOFMEMORY, "\nError: Can not allocate memory\n"},
                        {E_FAIL, "\nError: Encoder Error\n"}};
  for (const Case& c : cases) {
    // Fails before touching the streams, so only the header precedes the message. Two iterations
    // are asked for, yet one error appears because the first failure ends the run.
    const EncodeScript failing = [&c](CLzmaEncoder&, IReadStream*, IWriteStream*, ICoderProgress*) {
      return c.result;
    };
    const BenchRun run = RunScripted(2, 32768, false, failing, RealDecode);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.report, kHeader + c.message);
  }
}

TEST(BenchmarkDriverTest, CompressedDataBeyondTheCapacityFailTheEncoder) {
  const uint32_t dictionarySize = 32768;
  // Repeats the size of the driver's buffer for compressed data: half of the dictionary plus the
  // extra test data, and then a fixed reserve. If the driver's sizing changes, this must follow,
  // or one byte more no longer overflows.
  const uint32_t capacity = ((dictionarySize + kBenchExtraSize) >> 1) + kBenchCompressedExtra;
  const EncodeScript overflowing = [&](CLzmaEncoder&, IReadStream*, IWriteStream* out, ICoderProgress* progress) {
    const uint64_t consumed = dictionarySize;
    progress->ReportProgress(&consumed, nullptr);
    const std::vector<uint8_t> tooMuch(capacity + 1);
    // The stream's refusal becomes the script's result. That gives two messages: one for the full
    // buffer, then the driver's own for the failed encoder.
    return out->Write(tooMuch.data(), capacity + 1, nullptr);
  };
  const BenchRun run = RunScripted(1, dictionarySize, false, overflowing, RealDecode);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.report, kHeader + "\nERROR: Buffer is full\n\nError: Encoder Error\n");
}

TEST(BenchmarkDriverTest, MissingPropertyBytesAreRefusedByTheDecoder) {
  const BenchRun run = RunScripted(1, 32768, false, RealEncode, RealDecode, false);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.report, kHeader + "\nError: Set Decoder Properties Error\n");
}

// The third decode is the first of the second iteration: one row stays, no averages.
TEST(BenchmarkDriverTest, DecoderFailureInTheSecondIterationKeepsTheFirstRow) {
  int decodes = 0;
  const DecodeScript failsThird = [&](CLzmaDecoder& lzma, IReadStream* in, IWriteStream* out,
                                      const uint64_t* outSize) {
    // The count rises before the comparison, so calls 1 and 2 decode and call 3 fails. S_FALSE is
    // not a failure code by the usual HRESULT sign test, so the driver must accept nothing but
    // S_OK here.
    return ++decodes == 3 ? S_FALSE : RealDecode(lzma, in, out, outSize);
  };
  const BenchRun run = RunScripted(3, 32768, false, RealEncode, failsThird);
  EXPECT_EQ(run.result, 1);
  ASSERT_EQ(run.report.compare(0, kHeader.size(), kHeader), 0) << run.report;
  const std::vector<std::string> lines = SplitLines(run.report.substr(kHeader.size()));
  // The row, the blank line from the newline that starts the error message, and the message
  // itself.
  ASSERT_EQ(lines.size(), 3u) << run.report;
  ExpectRowForm(lines[0]);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Error: Decode Error");
}

TEST(BenchmarkDriverTest, DecodedDataDifferingFromTheTestDataAreACrcError) {
  const DecodeScript shortByOne = [](CLzmaDecoder& lzma, IReadStream* in, IWriteStream* out,
                                     const uint64_t* outSize) {
    // The decoder stops one byte early without an error of its own, so only the checksum
    // comparison can notice the difference.
    const uint64_t fewer = *outSize - 1;
    return RealDecode(lzma, in, out, &fewer);
  };
  const BenchRun run = RunScripted(1, 32768, false, RealEncode, shortByOne);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.report, kHeader + "\nError: CRC Error\n");
}

}  // namespace
