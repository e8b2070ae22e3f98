// Compressing and decompressing through the real executable gives back every
// byte: all presets, both compress commands, the stream switches, sizes from
// empty to several MiB, and real SPARC code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_runner.h"
#include "scratch_directory.h"
#include "test_data.h"

namespace korvane_test {
namespace {

// Feeds generated data and a real SPARC library through compress and decompress runs of the
// program, passing results on as files in a scratch directory or as captured standard streams. A
// table of named inputs serves the preset test, and the other tests build their own data. Besides
// comparing the bytes that come back, some tests read the length stored in the packed stream,
// which shows how the stream's end is recorded.
struct RoundTripCase {
  const char* what;
  std::string data;
};

std::vector<RoundTripCase> RoundTripInputs() {
  std::string calls;  // SPARC CALL words of both displacement signs between text
  // The low 30 bits of a CALL word are a signed word displacement. Every third word is negative: i
  // = 3 gives 0x7FFFFFFC, which is -4. The others are positive: i = 1 gives 0x40000007, which is
  // +7.
  for (uint32_t i = 0; i < 4000; ++i) {
    const uint32_t word = (i % 3 == 0) ? 0x7FC00000u | (0x3FFFFFu - i) : 0x40000000u | (i * 7);
    // High byte first, the order of SPARC instructions, whatever the host's own byte order.
    calls += static_cast<char>(word >> 24);
    calls += static_cast<char>(word >> 16);
    calls += static_cast<char>(word >> 8);
    calls += static_cast<char>(word);
    // Adds 0 to 3 bytes of text (i = 5 adds one, i = 10 two), so later words also start at offsets
    // that are not multiples of four.
    if (i % 5 == 0) calls += MakeTextData(i % 4, i);
  }
  // The explicit lengths keep the zero bytes, at which a plain literal would end; three bytes is
  // one short of a whole call word.
  return {
      {"empty", ""},
      {"one byte", "A"},
      {"three bytes", std::string("\x40\x00\x00", 3)},
      {"one call word", std::string("\x40\x00\x00\x10", 4)},
      {"text", MakeTextData(100000, 11)},
      {"random", MakeRandomData(70000, 12)},
      {"calls", calls},
      {"multi MiB", MakeTextData(3 << 20, 13) + MakeRandomData(1 << 20, 14)},
  };
}

TEST(RoundTrip, EveryPresetAndCompressCommandGivesTheInputBack) {
  const std::vector<RoundTripCase> inputs = RoundTripInputs();
  for (const char* command : {"e", "eat"}) {
    for (const char* preset : {"-0", "-1", "-2", "-3", "-4", "-5"}) {
      for (const RoundTripCase& input : inputs) {
        // The 4 MiB input runs with one preset only, which limits the test's running time.
        if (input.data.size() > (1 << 20) && std::string(preset) != "-2") continue;
        SCOPED_TRACE(std::string(command) + " " + preset + " " + input.what);
        CScratchDirectory dir;
        ASSERT_TRUE(dir.Write("in", input.data));
        const CProcessResult packed = dir.Run({command, "in", "packed", preset});
        ASSERT_EQ(packed.exitStatus, 0) << packed.standardError;
        // Only file names are passed: d must learn the preset and the compress command from the
        // stream.
        const CProcessResult unpacked = dir.Run({"d", "packed", "back"});
        ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.standardError;
        EXPECT_EQ(unpacked.standardError, "");
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole data.
        EXPECT_TRUE(dir.Read("back") == input.data);
        EXPECT_EQ(dir.Read("in"), input.data);
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"back", "in", "packed"}));
      }
    }
  }
}

// What eat stores: the negated length (the stream header's tests hold the lengths
// whose negation would mean something else); one run of the program shows it and
// that d reads the mark back.
TEST(RoundTrip, EatMarksTheStoredLengthOfTransformedData) {
  const std::string data = MakeTextData(1000, 15);
  CScratchDirectory dir;
  ASSERT_TRUE(dir.Write("in", data));
  ASSERT_EQ(dir.Run({"eat", "in", "packed"}).exitStatus, 0);
  // Two's complement negation in 64 bits: 1000 is stored as 0xFFFFFFFFFFFFFC18.
  EXPECT_EQ(StoredLength(dir.Read("packed")), ~uint64_t{1000} + 1);
  ASSERT_EQ(dir.Run({"d", "packed", "back"}).exitStatus, 0);
  EXPECT_EQ(dir.Read("back"), data);
}

TEST(RoundTrip, StreamSwitchesWorkPipeToPipe) {
  const std::string data = MakeTextData(2 << 20, 16) + MakeRandomData(300000, 17);
  CScratchDirectory dir;
  ASSERT_TRUE(dir.Write("in", data));
  CProcessOptions feedData;
  feedData.standardInput = data;

  const CProcessResult pipeToPipe = dir.Run({"e", "-si", "-so"}, feedData);
  ASSERT_EQ(pipeToPipe.exitStatus, 0) << pipeToPipe.standardError;
  const CProcessResult fileToPipe = dir.Run({"e", "in", "-so"});
  ASSERT_EQ(fileToPipe.exitStatus, 0);
  const CProcessResult endMarker = dir.Run({"e", "in", "-eosso"});
  ASSERT_EQ(endMarker.exitStatus, 0);
  ASSERT_EQ(dir.Run({"e", "-si", "fromstdin"}, feedData).exitStatus, 0);

  // All ones stands for an unknown length. Input from a pipe gets it, and so does the -eos run
  // although its input is a file; a plain file to a pipe stores the real size, 2397152.
  EXPECT_EQ(StoredLength(pipeToPipe.standardOutput), ~uint64_t{0});
  EXPECT_EQ(StoredLength(endMarker.standardOutput), ~uint64_t{0});
  EXPECT_EQ(StoredLength(fileToPipe.standardOutput), data.size());
  const std::string streams[] = {pipeToPipe.standardOutput, fileToPipe.standardOutput, endMarker.standardOutput,
                                 dir.Read("fromstdin")};
  for (const std::string& stream : streams) {
    CProcessOptions feedStream;
    feedStream.standardInput = stream;
    const CProcessResult back = dir.Run({"d", "-si", "-so"}, feedStream);
    EXPECT_EQ(back.exitStatus, 0) << back.standardError;
    EXPECT_TRUE(back.standardOutput == data);
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"fromstdin", "in"}));
}

TEST(RoundTrip, EatCompressesRealSparcCodeBetterThanE) {
  const std::string code = ReadWholeFile(kSparcLibrary);
  ASSERT_GT(code.size(), 100000u) << kSparcLibrary;
  CScratchDirectory dir;
  ASSERT_TRUE(dir.Write("libc.so", code));
  ASSERT_EQ(dir.Run({"e", "libc.so", "plain"}).exitStatus, 0);
  ASSERT_EQ(dir.Run({"eat", "libc.so", "transformed"}).exitStatus, 0);
  const size_t plainSize = dir.Read("plain").size();
  const size_t transformedSize = dir.Read("transformed").size();
  EXPECT_LT(transformedSize, plainSize);
  for (const char* packed : {"plain", "transformed"}) {
    // Both rounds write to back, so this assertion also stops a failed second run from passing on
    // the first round's file.
    ASSERT_EQ(dir.Run({"d", packed, "back"}).exitStatus, 0);
    EXPECT_TRUE(dir.Read("back") == code) << packed;
  }
}

}  // namespace
}  // namespace korvane_test
