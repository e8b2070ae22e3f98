// The command driver run in-process: its failure reports with their exact texts,
// statuses and the files left behind, the edge cases of its command line, round
// trips through the stream and in-memory modes, and the refusal to write over the
// input.
#include "driver/command_driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "codec/header_mask.h"
#include "compressed_header.h"
#include "driver_harness.h"
#include "pipe_feeder.h"

namespace {

using korvane_test::kAllOnes;
using korvane_test::StoredDictionarySize;
using korvane_test::StoredLength;

// Leaves a set of ready inputs in the working directory: in is plain text, packed is its
// compressed form, and short3, bad225, truncated and tiny are too short or damaged in different
// ways. original_ keeps the first contents of in, so a test may change that file and still compare
// with what packed decodes to.
class CommandDriverTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    original_ = MakeTextBytes(20000, 7);
    WriteWholeFile("in", original_);
    WriteWholeFile("short3", std::vector<uint8_t>{1, 2, 3});
    // Thirteen bytes make a whole stream header, so bad225 is refused for its first byte and not
    // for its length. Property bytes are stored XORed with kHeaderMask, and 225 is the first
    // invalid value.
    std::vector<uint8_t> refused(13, kHeaderMask);
    refused[0] = 225 ^ kHeaderMask;
    WriteWholeFile("bad225", refused);
    Compress(original_);
    // Compress has to come first, as it writes packed. The half that remains still contains the
    // header, so the driver gets as far as decoding before it fails.
    std::vector<uint8_t> truncated = ReadWholeFileBytes("packed");
    truncated.resize(truncated.size() / 2);
    WriteWholeFile("truncated", truncated);
    WriteWholeFile("tiny", std::vector<uint8_t>(10, 0));
    // An output on a full device in the test's own directory, so nothing a run
    // leaves next to its output can land in the real /dev.
    ASSERT_EQ(symlink("/dev/full", "full"), 0);
  }

  std::vector<uint8_t> original_;
};

// What a run leaves of a file: "out" (exists), "out:empty" (exists, empty) or
// "!out" (does not exist).
void ExpectFileState(const std::string& state) {
  if (state[0] == '!') {
    EXPECT_FALSE(PathExists(state.substr(1))) << state;
    return;
  }
  // Just the presence of a colon matters. Without one, substr takes the whole string, because npos
  // means up to the end; out:empty gives the name out and asks for an empty file.
  const size_t colon = state.find(':');
  const std::string name = state.substr(0, colon);
  EXPECT_TRUE(PathExists(name)) << state;
  if (colon != std::string::npos) {
    EXPECT_TRUE(ReadWholeFileBytes(name).empty()) << state;
  }
}

struct CFailureCase {
  const char* label;
  std::vector<std::string> args;
  EEnding ending;
  int status;
  std::string err;  // all of stderr, the failure's report included
  std::vector<std::string> files;
};

// The error text is compared as a whole, so a changed word or an extra line fails the case. With
// -f86, -d29 gets past the command line and the in-memory encoder turns it down with error 1;
// without -f86 it is a switch error, as DictionarySwitchIsAPowerOfTwoModulo32 shows. -eos together
// with -f86 gives the same message as -si does there.
TEST_F(CommandDriverTest, FailureReports) {
  const auto Refused = korvane_test::IncorrectCommandReport;
  const EEnding kFailed = EEnding::kFailed;
  const EEnding kReturned = EEnding::kReturned;
  const std::string fullReason = "korvane: full: No space left on device\n";
  // clang-format off
  const CFailureCase cases[] = {
      {"parse error", {"e", "in", "out", "-x"}, kFailed, 1, Refused("-x: unknown switch"), {"!out"}},
      {"missing command", {"-lc0", "-lp1"}, kFailed, 1,
       Refused("missing command; the commands are e, eat, d and b"), {}},
      {"unknown command", {"x", "in", "out"}, kFailed, 1,
       Refused("x: not a command; the commands are e, eat, d and b"), {"!out"}},
      {"missing input name", {"e"}, kFailed, 1, Refused("missing input and output file names"), {}},
      {"missing output name", {"e", "in"}, kFailed, 1, Refused("missing output file name"), {"!out"}},
      {"missing input name with -so", {"e", "-so"}, kFailed, 1, Refused("missing input file name"), {}},
      {"missing output name with -si", {"d", "-si"}, kFailed, 1, Refused("missing output file name"), {}},
      {"a name too many", {"e", "in", "out", "more"}, kFailed, 1, Refused("more: one file name too many"),
       {"!out", "!more"}},
      {"a name too many with -si", {"d", "-si", "in", "out"}, kFailed, 1, Refused("out: one file name too many"),
       {"!out"}},
      {"value not a number", {"e", "in", "out", "-fb12a"}, kFailed, 1, Refused("-fb12a: not a number"), {"!out"}},
      {"dictionary not a number", {"d", "packed", "out", "-dx"}, kFailed, 1, Refused("-dx: not a number"),
       {"!out"}},
      {"settings the encoder refuses", {"e", "in", "out", "-lc9"}, kFailed, 1,
       Refused("-lc9: out of range (literal context bits, 0 to 8)"), {"!out"}},
      {"unknown match finder", {"e", "in", "out", "-mfBT5"}, kFailed, 1, Refused("-mfBT5: unknown match finder"),
       {"!out"}},
      {"help switch", {"e", "in", "out", "-h"}, kReturned, 0, kUsageText, {"!out"}},
      {"input cannot be opened", {"e", "missing", "out"}, kFailed, 1,
       "\nError: can not open input file missing\nkorvane: missing: No such file or directory\n",
       {"!out", "!missing"}},
      {"output cannot be created", {"e", "in", "nodir/out"}, kFailed, 1,
       "\nError: can not open output file nodir/out\nkorvane: nodir/out: No such file or directory\n",
       {"!nodir"}},
      {"length byte cannot be written", {"e", "in", "full"}, kFailed, 1, "Write error\n" + fullReason, {}},
      {"header cannot be read", {"d", "short3", "out"}, kFailed, 1, "Read error\n", {"!out"}},
      {"property block refused", {"d", "bad225", "out"}, kFailed, 1, "SetDecoderProperties error\n", {"!out"}},
      {"decoder fails", {"d", "truncated", "out"}, kFailed, 1, "Decoder error\n", {"!out"}},
      {"in-memory encoder fails", {"e", "in", "out", "-f86", "-d29"}, kFailed, 1, "\nEncoder error = 1\n",
       {"!out"}},
      {"in-memory with -eos", {"e", "in", "out", "-f86", "-eos"}, kFailed, 1,
       "\nError: Can not use stdin in this mode\n", {"!out"}},
      {"in-memory container too short", {"d", "tiny", "out", "-f86"}, kFailed, 1, "\nError: data error\n",
       {"!out"}},
      {"in-memory output cannot be written", {"e", "in", "full", "-f86"}, kFailed, 1,
       "\nError: Can not write\n" + fullReason, {}},
  };
  // clang-format on
  for (const CFailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    unlink("out");
    const CDriverRun run = RunDriver(c.args);
    EXPECT_EQ(run.ending, c.ending);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    for (const std::string& state : c.files) ExpectFileState(state);
  }
}

// A failed decoding leaves a named output as it was; the standard output stream,
// written directly, keeps what was decoded before the damage.
TEST_F(CommandDriverTest, FailedDecodingReplacesNoOutput) {
  WriteWholeFile("out", "previous output");
  EXPECT_EQ(RunDriver({"d", "truncated", "out"}).err, "Decoder error\n");
  EXPECT_EQ(ReadWholeFile("out"), "previous output");
  {
    // The inner block limits the redirection, so standard output is back in place before stream is
    // read.
    CRedirectedDescriptor output(1, "stream", O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_EQ(RunDriver({"d", "truncated", "-so"}).err, "Decoder error\n");
  }
  const std::vector<uint8_t> partial = ReadWholeFileBytes("stream");
  ASSERT_GT(partial.size(), 0u);
  // Must hold before std::equal runs, which reads as many bytes of original_ as partial has.
  ASSERT_LE(partial.size(), original_.size());
  EXPECT_TRUE(std::equal(partial.begin(), partial.end(), original_.begin()));
}

TEST_F(CommandDriverTest, EncoderFailureIsPrintedInHexadecimal) {
  // Standard input open for writing only: the encoder's first read fails with EBADF.
  CRedirectedDescriptor input(0, "in", O_WRONLY);
  const CDriverRun run = RunDriver({"e", "-si", "out"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "\nEncoder error = 9\nkorvane: (stdin): Bad file descriptor\n");
}

TEST_F(CommandDriverTest, EncoderOutOfMemoryHasItsOwnMessage) {
  if (KORVANE_TEST_SANITIZED) GTEST_SKIP() << "address-space limits do not work under a sanitizer";
  // From a pipe, which tells no size, the match finder is sized for the whole
  // 256 MiB dictionary.
  EXPECT_TRUE(HoldsUnderAddressSpaceLimit(512u << 20, [] {
    // Four bytes fit into the pipe's buffer, so the write does not block without a reader. Closing
    // the write end beforehand lets the driver meet the end of the input rather than wait for
    // more.
    int ends[2];
    if (pipe(ends) != 0 || write(ends[1], "data", 4) != 4 || close(ends[1]) != 0) return false;
    // Keeps the real standard input in saved while the pipe takes its place, and puts it back
    // before the outcome is judged. Ending, status and message are folded into the one bool that
    // the lambda returns.
    const int saved = dup(0);
    dup2(ends[0], 0);
    close(ends[0]);
    const CDriverRun run = RunDriver({"e", "-si", "out", "-d28"});
    dup2(saved, 0);
    close(saved);
    return run.ending == EEnding::kFailed && run.status == 1 && run.err == "\nError: Can not allocate memory\n";
  }));
}

TEST_F(CommandDriverTest, InMemoryModeRefusesStandardInput) {
  CRedirectedDescriptor input(0, "in", O_RDONLY);
  // A regular file stands behind the descriptor, and even so -si is refused in this mode.
  const CDriverRun run = RunDriver({"e", "-si", "out", "-f86"});
  EXPECT_EQ(run.ending, EEnding::kFailed);
  EXPECT_EQ(run.err, "\nError: Can not use stdin in this mode\n");
  EXPECT_FALSE(PathExists("out")) << "refused before the output is created";
}

TEST_F(CommandDriverTest, InMemoryModeRefusesTooBigFileBeforeReading) {
  // Sparse: one byte over the limit without writing the data.
  ASSERT_EQ(truncate("in", 0xF0000001LL), 0);
  const CDriverRun run = RunDriver({"e", "in", "out", "-f86"});
  EXPECT_EQ(run.ending, EEnding::kFailed);
  EXPECT_EQ(run.err, "\nError: File is too big\n");
}

TEST_F(CommandDriverTest, InMemoryContainerWithUnknownFilterFlagFailsToDecode) {
  ASSERT_EQ(RunDriver({"e", "in", "container", "-f86"}).status, 0);
  std::vector<uint8_t> container = ReadWholeFileBytes("container");
  // The filter flag takes the values 0 and 1. The container keeps its full length, so the failure
  // is reported as a decoder error and not as the data error of a container that is too short.
  container[0] = 2;
  WriteWholeFile("container", container);
  const CDriverRun run = RunDriver({"d", "container", "out", "-f86"});
  EXPECT_EQ(run.ending, EEnding::kFailed);
  EXPECT_EQ(run.err, "\nError: Decoder error\n");
}

TEST_F(CommandDriverTest, HelpAnywherePrintsOnlyTheUsageLine) {
  const std::vector<std::vector<std::string>> cases = {
      {"-h"}, {"-?"}, {"x", "-H"}, {"-?", "e", "missing", "out"}, {"e", "missing", "out", "-h"}, {"d", "in", "-eos?"},
  };
  // Help is asked for without a command, after an unknown one and next to a file that does not
  // exist, and it wins each time. In -eos? the question mark behind a known switch is enough.
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    const CDriverRun run = RunDriver(args);
    EXPECT_EQ(run.ending, EEnding::kReturned);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, kUsageText);
    EXPECT_FALSE(PathExists("out"));
  }
  // An unknown switch behind -h is still an error, so the rest of the command line is parsed
  // before help is given.
  const CDriverRun failedParse = RunDriver({"-h", "-zz"});
  EXPECT_EQ(failedParse.ending, EEnding::kFailed);
  EXPECT_EQ(failedParse.err, korvane_test::IncorrectCommandReport("-zz: unknown switch"));
}

TEST_F(CommandDriverTest, CommandWordsIgnoreCase) {
  EXPECT_EQ(RunDriver({"E", "in", "upper"}).status, 0);
  EXPECT_EQ(ReadWholeFileBytes("upper"), ReadWholeFileBytes("packed"));
  EXPECT_EQ(RunDriver({"D", "upper", "back"}).status, 0);
  EXPECT_EQ(ReadWholeFileBytes("back"), original_);
  const CDriverRun bench = RunDriver({"B", "0"});
  EXPECT_EQ(bench.status, 0);
  EXPECT_EQ(bench.err, "");
}

TEST_F(CommandDriverTest, BenchmarkOpensNoStream) {
  // Where e would take 0 and out for file names, b must create neither, even with -so given.
  const CDriverRun run = RunDriver({"b", "0", "out", "-d22", "-mfhc4", "-so"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(PathExists("out"));
  EXPECT_FALSE(PathExists("0"));
}

TEST_F(CommandDriverTest, BenchmarkTakesTheDictionarySwitch) {
  // The benchmark refuses dictionaries below 2^19 before it starts timing.
  for (const char* dictionarySwitch : {"-d18", "-d32"}) {
    SCOPED_TRACE(dictionarySwitch);
    // -d18 asks for 2^18, half the minimum, and -d32 wraps to 2^0 = 1. The message about the
    // dictionary size shows that the switch reached the benchmark and was not ignored.
    const CDriverRun run = RunDriver({"b", "1", dictionarySwitch});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("dictionary size"), std::string::npos) << run.err;
  }
}

TEST_F(CommandDriverTest, DictionarySwitchIsAPowerOfTwoModulo32) {
  // The exponent is taken modulo 32 and must then be at most 28: 40 becomes 8 and gives 256 bytes,
  // 32 and 0 both give 1 byte, while 29 to 31 stay as they are and are refused. The first row has
  // no switch and expects the default of 2^23.
  struct {
    const char* dictionarySwitch;
    bool accepted;
    uint32_t size;
  } const cases[] = {
      {nullptr, true, 1u << 23}, {"-d23", true, 1u << 23}, {"-d28", true, 1u << 28},
      {"-d29", false, 0},        {"-d30", false, 0},       {"-d31", false, 0},
      {"-d32", true, 1},         {"-d40", true, 256},      {"-d0", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dictionarySwitch ? c.dictionarySwitch : "none");
    std::vector<std::string> args = {"e", "in", "out"};
    if (c.dictionarySwitch) args.push_back(c.dictionarySwitch);
    unlink("out");
    const CDriverRun run = RunDriver(args);
    if (!c.accepted) {
      EXPECT_EQ(run.ending, EEnding::kFailed);
      EXPECT_EQ(run.err, korvane_test::IncorrectCommandReport(
                             std::string(c.dictionarySwitch) +
                             ": out of range (dictionary of 2^N bytes, N from 0 to 28, taken modulo 32)"));
      EXPECT_FALSE(PathExists("out")) << "refused before the output is created";
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(StoredDictionarySize(ReadWholeFileBytes("out")), c.size);
    ASSERT_EQ(RunDriver({"d", "out", "back"}).status, 0);
    EXPECT_EQ(ReadWholeFileBytes("back"), original_);
  }
}

TEST_F(CommandDriverTest, EncoderPropertiesComeFromTheSwitches) {
  ASSERT_EQ(RunDriver({"e", "in", "out", "-lc1", "-lp2", "-pb0", "-a0", "-fb273", "-mfhc4"}).status, 0);
  const std::vector<uint8_t> packed = ReadWholeFileBytes("out");
  // The byte is (pb * 5 + lp) * 9 + lc, here 19, and the defaults below give (2 * 5 + 0) * 9 + 3 =
  // 93. -a0, -fb273 and -mfhc4 leave no mark in this byte; for them the round trip is the check.
  EXPECT_EQ(packed.at(0) ^ kHeaderMask, (0 * 5 + 2) * 9 + 1);
  ASSERT_EQ(RunDriver({"d", "out", "back"}).status, 0);
  EXPECT_EQ(ReadWholeFileBytes("back"), original_);
  // Default settings: lc 3, lp 0, pb 2.
  EXPECT_EQ(ReadWholeFileBytes("packed").at(0) ^ kHeaderMask, 93);
}

TEST_F(CommandDriverTest, ShortCompressedFilesAreReadErrors) {
  std::vector<uint8_t> header = ReadWholeFileBytes("packed");
  header.resize(13);
  // The 13 header bytes are five of properties and eight of length. The cuts leave nothing, end
  // inside the properties, end right behind them, and stop one byte before the end of the length.
  for (size_t size : {0, 4, 5, 12}) {
    SCOPED_TRACE(size);
    WriteWholeFile("cut", std::vector<uint8_t>(header.begin(), header.begin() + size));
    const CDriverRun run = RunDriver({"d", "cut", "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Read error\n");
    EXPECT_FALSE(PathExists("out"));
  }
}

TEST_F(CommandDriverTest, PropertyByteFrom225IsRefused) {
  // The largest combination, pb 4, lp 4 and lc 8, gives (4 * 5 + 4) * 9 + 8 = 224, so a byte from
  // 225 on stands for no settings.
  for (int propertyByte : {225, 240, 255}) {
    SCOPED_TRACE(propertyByte);
    std::vector<uint8_t> file = ReadWholeFileBytes("packed");
    file[0] = static_cast<uint8_t>(propertyByte ^ kHeaderMask);
    WriteWholeFile("bad", file);
    const CDriverRun run = RunDriver({"d", "bad", "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "SetDecoderProperties error\n");
  }
}

TEST_F(CommandDriverTest, StreamRoundTrips) {
  struct {
    const char* label;
    size_t size;
    std::vector<std::string> switches;
    bool lengthStored;
  } const cases[] = {
      {"empty", 0, {}, true},
      {"one byte", 1, {}, true},
      {"three bytes", 3, {}, true},
      {"one step", 4097, {}, true},
      {"larger", 300000, {}, true},
      {"empty, end marker", 0, {"-eos"}, false},
      {"end marker", 300000, {"-eos"}, false},
      {"fast mode", 50000, {"-a0", "-mfbt2"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> data = MakeTextBytes(c.size, static_cast<uint32_t>(c.size));
    Compress(data, c.switches);
    const std::vector<uint8_t> packed = ReadWholeFileBytes("packed");
    // With -eos the length field holds all ones and the decoder has to stop at the end marker, for
    // the empty input as well.
    EXPECT_EQ(StoredLength(packed), c.lengthStored ? c.size : kAllOnes);
    ASSERT_EQ(RunDriver({"d", "packed", "back"}).status, 0);
    EXPECT_EQ(ReadWholeFileBytes("back"), data);
    // The transform flag is set apart from the command line and outlasts a run, so a round trip
    // that set it would change the runs after it.
    EXPECT_FALSE(IsTransformFlagSet());
  }
}

TEST_F(CommandDriverTest, StandardStreamsRoundTrip) {
  {
    CRedirectedDescriptor input(0, "in", O_RDONLY);
    const CDriverRun run = RunDriver({"e", "-si", "fromstdin"});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // Standard input is treated as having no length even when a regular file is behind it, so
  // fromstdin holds all ones where packed holds 20000.
  EXPECT_EQ(StoredLength(ReadWholeFileBytes("fromstdin")), kAllOnes);
  {
    CRedirectedDescriptor output(1, "tostdout", O_WRONLY | O_CREAT | O_TRUNC);
    const CDriverRun run = RunDriver({"e", "in", "-so"});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  EXPECT_FALSE(PathExists("-so"));
  // The length of in is known although the output is a stream, so the bytes must equal those
  // written to a named file.
  EXPECT_EQ(ReadWholeFileBytes("tostdout"), ReadWholeFileBytes("packed"));
  {
    CRedirectedDescriptor input(0, "fromstdin", O_RDONLY);
    CRedirectedDescriptor output(1, "back", O_WRONLY | O_CREAT | O_TRUNC);
    const CDriverRun run = RunDriver({"d", "-si", "-so"});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  EXPECT_EQ(ReadWholeFileBytes("back"), original_);
}

TEST_F(CommandDriverTest, DecodesFromAPipeThatDeliversInPieces) {
  const std::vector<uint8_t> packed = ReadWholeFileBytes("packed");
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  // The header and the first bytes of the stream come a byte at a time, each once
  // the driver has read the last, the rest in one piece.
  bool fed = false;
  std::thread writer([&] {
    // Twenty single bytes cover the 13 of the header and the first 7 of the stream, so a reader
    // that takes a short read for the end of the input fails here.
    fed = korvane_test::FeedInPieces(channel[1], packed, std::vector<size_t>(20, 1));
    close(channel[1]);
  });
  std::fflush(nullptr);
  const int savedInput = dup(0);
  dup2(channel[0], 0);
  close(channel[0]);
  CDriverRun run;
  {
    CRedirectedDescriptor output(1, "back", O_WRONLY | O_CREAT | O_TRUNC);
    run = RunDriver({"d", "-si", "-so"});
  }
  dup2(savedInput, 0);
  close(savedInput);
  // fed is a plain bool written by the other thread, so it may be read only after the join.
  writer.join();
  EXPECT_TRUE(fed);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadWholeFileBytes("back"), original_);
}

TEST_F(CommandDriverTest, TransformedStreamWithoutLengthIsRefused) {
  SetTransformFlag();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"e", "in", "out", "-eos"}, {"e", "-si", "out"}}) {
    SCOPED_TRACE(args[1]);
    const CDriverRun run = RunDriver(args);
    EXPECT_EQ(run.ending, EEnding::kFailed);
    EXPECT_EQ(run.err, "\nError: a transformed stream needs a known length\n");
    EXPECT_FALSE(PathExists("out"));
  }
}

TEST_F(CommandDriverTest, InputWithoutLengthIsCompressedToItsEnd) {
  // A named pipe has no length: its data must not be stored as a zero-length stream.
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  // Opening a named pipe for writing blocks until a reader opens it, so the writer needs a thread
  // of its own while the driver reads.
  std::thread writer([this] { WriteWholeFile("fifo", original_); });
  const CDriverRun run = RunDriver({"e", "fifo", "out"});
  writer.join();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(StoredLength(ReadWholeFileBytes("out")), kAllOnes);
  ASSERT_EQ(RunDriver({"d", "out", "back"}).status, 0);
  EXPECT_EQ(ReadWholeFileBytes("back"), original_);
}

// Peak resident memory of a child process that runs the driver on args.
long PeakMemoryOfRun(const std::vector<std::string>& args) {
  std::fflush(nullptr);
  int report[2];
  if (pipe(report) != 0) return -1;
  // ru_maxrss is a peak that does not fall again, so in the test process earlier and larger runs
  // would hide this one. The child measures its own use, and Linux gives the figure in KiB.
  const pid_t child = fork();
  if (child == 0) {
    const CDriverRun run = RunDriver(args);
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const long peakKiB = run.status == 0 ? usage.ru_maxrss : -1;
    _exit(write(report[1], &peakKiB, sizeof(peakKiB)) == sizeof(peakKiB) ? 0 : 1);
  }
  // With the parent's write end closed, a child that dies early makes the read return 0 and the
  // result -1; otherwise the read would block for ever.
  close(report[1]);
  long peakKiB = -1;
  if (read(report[0], &peakKiB, sizeof(peakKiB)) != sizeof(peakKiB)) peakKiB = -1;
  close(report[0]);
  waitpid(child, nullptr, 0);
  return peakKiB;
}

TEST_F(CommandDriverTest, StreamModesDoNotHoldTheWholeFile) {
  if (KORVANE_TEST_SANITIZED) GTEST_SKIP() << "the address sanitizer's own memory hides the figure";
  // A sparse file of 256 MiB reads as zeros without taking disk space.
  constexpr long kInputKiB = 256 * 1024;
  ASSERT_EQ(truncate("in", kInputKiB * 1024L), 0);
  const long encodePeak = PeakMemoryOfRun({"e", "in", "big", "-a0"});
  // -1 means that the run failed and would pass the upper bound below, so the sign is checked
  // first. The bound is half the input, 131072 KiB.
  ASSERT_GT(encodePeak, 0);
  EXPECT_LT(encodePeak, kInputKiB / 2) << "KiB at the peak of e";
  const long decodePeak = PeakMemoryOfRun({"d", "big", "/dev/null"});
  ASSERT_GT(decodePeak, 0);
  EXPECT_LT(decodePeak, kInputKiB / 2) << "KiB at the peak of d";
}

TEST_F(CommandDriverTest, InMemoryRoundTrips) {
  for (size_t size : {0, 1, 13, 70000}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> data = MakeTextBytes(size, 7);
    WriteWholeFile("in", data);
    ASSERT_EQ(RunDriver({"e", "in", "container", "-f86"}).status, 0);
    const std::vector<uint8_t> container = ReadWholeFileBytes("container");
    ASSERT_GE(container.size(), 14u);
    EXPECT_EQ(container[0], 0) << "text keeps the unchanged data";
    ASSERT_EQ(RunDriver({"d", "container", "back", "-f86"}).status, 0);
    EXPECT_EQ(ReadWholeFileBytes("back"), data);
  }
}

// Asked to pad, the driver pads the regular file of a successful e, whatever
// the form of the command line, and nothing else: every other run leaves what
// it leaves without padding.
TEST_F(CommandDriverTest, PaddingGoesOnlyIntoTheRegularFileOfASuccessfulCompression) {
  // An input whose streams, plain and transformed, and container are not whole words.
  for (size_t size = 100;; ++size) {
    ASSERT_LT(size, 200u) << "no input gave unaligned outputs";
    WriteWholeFile("in", MakeTextBytes(size, 9));
    // Padding an output that already ends on a four-byte boundary changes nothing and would prove
    // nothing. The search therefore goes on until the plain stream, the transformed stream and the
    // container all have a length that is not a multiple of 4.
    bool unaligned = true;
    for (bool transformed : {false, true}) {
      if (transformed) SetTransformFlag();
      ASSERT_EQ(RunDriver({"e", "in", "plain"}).status, 0);
      ClearTransformFlag();
      unaligned = unaligned && ReadWholeFileBytes("plain").size() % 4 != 0;
    }
    ASSERT_EQ(RunDriver({"e", "in", "plain", "-f86"}).status, 0);
    if (unaligned && ReadWholeFileBytes("plain").size() % 4 != 0) break;
  }
  struct CPaddingCase {
    std::vector<std::string> args;
    bool transformed;
    bool padded;
  };
  const CPaddingCase cases[] = {
      {{"e", "in", "out"}, false, true},
      {{"E", "in", "out"}, false, true},
      {{"e", "in", "out"}, true, true},
      {{"-lc1", "e", "in", "out"}, false, true},
      {{"e", "in", "out", "-f86"}, false, true},
      {{"d", "packed", "out"}, false, false},
      {{"e", "in", "out", "-eos"}, false, true},
  };
  for (const CPaddingCase& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2] + (c.transformed ? " transformed" : ""));
    // The run without padding comes first, and its output, renamed to unpadded, is the reference
    // for the second run. Renaming also takes out away, so the second run creates it anew.
    for (bool pad : {false, true}) {
      if (c.transformed) SetTransformFlag();
      const CDriverRun run = RunDriver(c.args, pad);
      ClearTransformFlag();
      ASSERT_EQ(run.status, 0) << run.err;
      if (!pad) {
        rename("out", "unpadded");
        continue;
      }
      std::vector<uint8_t> expected = ReadWholeFileBytes("unpadded");
      // Rounds up to a multiple of 4 with zero bytes: 101 becomes (101 + 3) / 4 * 4 = 104, and 104
      // stays 104.
      if (c.padded) expected.resize((expected.size() + 3) / 4 * 4, 0);
      EXPECT_EQ(ReadWholeFileBytes("out"), expected);
    }
  }
  // Nothing else is padded: not a device, not the standard output stream.
  EXPECT_EQ(RunDriver({"e", "in", "/dev/null"}, true).status, 0);
  {
    CRedirectedDescriptor output(1, "tostdout", O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_EQ(RunDriver({"e", "in", "-so"}, true).status, 0);
  }
  // plain last held the in-memory container from the search, so it is made again as a stream from
  // the same input.
  ASSERT_EQ(RunDriver({"e", "in", "plain"}).status, 0);
  EXPECT_EQ(ReadWholeFileBytes("tostdout"), ReadWholeFileBytes("plain"));
}

TEST_F(CommandDriverTest, OutputThatIsTheInputIsRefusedUntouched) {
  ASSERT_EQ(link("in", "hardlink"), 0);
  ASSERT_EQ(symlink("in", "symlink"), 0);
  ASSERT_EQ(mkdir("sub", 0700), 0);
  const std::string absolute = Directory() + "/in";
  const std::vector<std::vector<std::string>> cases = {
      {"e", "in", "in"},        {"e", "in", "./in"},     {"e", "in", absolute},
      {"e", "in", "sub/../in"}, {"e", "in", "hardlink"}, {"e", "in", "symlink"},
      {"e", "symlink", "in"},   {"d", "in", "in"},       {"d", "./in", "hardlink"},
      {"d", "in", "sub/../symlink"}, {"e", "in", "in", "-f86"},
  };
  const std::vector<uint8_t> before = ReadWholeFileBytes("in");
  // Taken after the links and the directory exist, so a later difference means that a run added or
  // removed a name, such as a temporary file.
  const std::vector<std::string> names = korvane_test::ListDirectory(".");
  // The paths lead to one file by a relative or absolute spelling, a hard link or a symbolic link,
  // on either side of the command. Comparing the names as text would miss most of them, so the
  // file itself has to be identified.
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
    const CDriverRun run = RunDriver(args);
    EXPECT_EQ(run.ending, EEnding::kFailed);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "\nError: input and output are the same file\n");
    EXPECT_EQ(ReadWholeFileBytes("in"), before);
    EXPECT_EQ(korvane_test::ListDirectory("."), names);
  }
  {
    CRedirectedDescriptor input(0, "in", O_RDONLY);
    // Here the input has no name at all, so the match has to be found from the open descriptor.
    const CDriverRun run = RunDriver({"e", "-si", "in"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "\nError: input and output are the same file\n");
  }
  EXPECT_EQ(ReadWholeFileBytes("in"), before);
  // A copy is another file and is overwritten as usual.
  WriteWholeFile("copy", before);
  EXPECT_EQ(RunDriver({"e", "in", "copy"}).status, 0);
  EXPECT_EQ(ReadWholeFileBytes("copy"), ReadWholeFileBytes("packed"));
}

}  // namespace
