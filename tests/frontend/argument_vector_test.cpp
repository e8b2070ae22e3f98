// The front end's own command line through the executable: the command, two
// arguments and an optional preset become the driver's six entries (the preset's
// two switches last, where a "--" before them turns them into names), and only a
// line those entries refuse is read the extended way (switches and the preset
// after the names, -mt anywhere). Each row says what the run must leave: its
// status, every byte of its messages, the files and which of them (or the
// standard output stream) holds the stream, with its literal bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compressed_header.h"
#include "process_runner.h"
#include "scratch_directory.h"
#include "test_data.h"
#include "usage_text.h"

namespace korvane_test {
namespace {

constexpr char kToStandardOutput[] = "(stdout)";

struct CVectorCase {
  std::vector<std::string> arguments;
  bool feedStandardInput;          // the data also on the standard input stream
  int status;
  std::string err;                 // the whole standard error stream
  std::vector<std::string> names;  // the directory afterwards
  // Where the stream went: a file, kToStandardOutput, or null for nowhere.
  const char* stream = nullptr;
  int literalContextBits = 0;
  int literalPosBits = 0;
  bool lengthStored = true;  // else the stream has an end marker and no length
  bool padded = true;        // a file is padded to a multiple of four
};

std::string CannotOpenInput(const std::string& name) {
  return "\nError: can not open input file " + name + "\nkorvane: " + name + ": No such file or directory\n";
}

std::string CannotOpenOutput(const std::string& name) {
  return "\nError: can not open output file " + name + "\nkorvane: " + name + ": No such file or directory\n";
}

std::string Label(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) line += argument + " ";
  return line;
}

// The stream as written decodes to the data and carries the bits and the length expected.
void ExpectStream(const CScratchDirectory& dir, const CVectorCase& c, const std::string& data,
                  const std::string& stream, bool file) {
  ASSERT_GE(stream.size(), kHeaderSize);
  constexpr int kPosBits = 2;
  EXPECT_EQ(PropertyByte(stream), (kPosBits * 5 + c.literalPosBits) * 9 + c.literalContextBits);
  EXPECT_EQ(StoredLength(stream), c.lengthStored ? data.size() : kAllOnes);
  if (file && c.padded) {
    EXPECT_EQ(stream.size() % 4, 0u);
  }
  ASSERT_TRUE(dir.Write("decode-me", stream));
  const CProcessResult back = dir.Run({"d", "decode-me", "-so"});
  EXPECT_EQ(back.exitStatus, 0) << back.standardError;
  EXPECT_TRUE(back.standardOutput == data);
}

TEST(ArgumentVector, EachLineDoesWhatItsSixEntriesDo) {
  const std::string dictionaryRange = "out of range (dictionary of 2^N bytes, N from 0 to 28, taken modulo 32)";
  // clang-format off
  const CVectorCase cases[] = {
      {{"e", "in", "out"}, false, 0, "", {"in", "out"}, "out", 0, 1},
      {{"e", "in", "out", "-5"}, false, 0, "", {"in", "out"}, "out", 0, 2},
      {{"e", "in", "-so", "-3"}, false, 0, "", {"in"}, kToStandardOutput, 2, 0},
      {{"e", "-so", "in"}, false, 0, "", {"in"}, kToStandardOutput, 0, 1},
      // "--" makes the preset's switches names: lc and lp keep the coder's 3 and 0
      // unless a switch before it sets them.
      {{"e", "-sisolp2", "--"}, true, 0, "", {"in"}, kToStandardOutput, 3, 2, false},
      {{"e", "-sisolc2", "--"}, true, 0, "", {"in"}, kToStandardOutput, 2, 0, false},
      {{"e", "-silp1", "--"}, true, 0, "", {"-lc0", "in"}, "-lc0", 3, 1, false},
      // The first switch of the preset becomes the output's name; the input stays as it was.
      {{"e", "in", "--"}, false, 0, "", {"-lc0", "in"}, "-lc0", 3, 0},
      {{"e", "-- ", "in"}, false, 1, IncorrectCommandReport("-- : unknown switch"), {"in"}},
      {{"e", "--", "in"}, false, 0, "", {"-lc0", "in"}, "-lc0", 3, 0},
      {{"e", "in", "--", "-5"}, false, 0, "", {"-lc0", "in"}, "-lc0", 3, 0},
      // The command is no longer the first argument: no padding.
      {{"--", "e", "in"}, false, 0, "", {"-lc0", "in"}, "-lc0", 3, 0, true, false},
      // The names beyond those the streams take are not used.
      {{"e", "-siso", "out"}, true, 0, "", {"in"}, kToStandardOutput, 0, 1, false},
      {{"d", "-siso", "x"}, false, 1, "Read error\n", {"in"}},
      // The input is opened before the output's name is looked for, the output
      // before a setting is checked.
      {{"e", "missing", "-eos"}, false, 1, CannotOpenInput("missing"), {"in"}},
      {{"e", "in", "-eos"}, false, 1, IncorrectCommandReport("missing output file name"), {"in"}},
      {{"e", "-sod29", "missing"}, false, 1, CannotOpenInput("missing"), {"in"}},
      {{"e", "-sid29", "nodir/out"}, true, 1, CannotOpenOutput("nodir/out"), {"in"}},
      {{"e", "-sid29", "out"}, true, 1, IncorrectCommandReport("-d29: " + dictionaryRange), {"in"}},
      {{"e", "-sif86", "nodir/out"}, true, 1, CannotOpenOutput("nodir/out"), {"in"}},
      {{"e", "-sif86", "out"}, true, 1, "\nError: Can not use stdin in this mode\n", {"in"}},
      // eat reads its input by name, whatever the name looks like, before anything else.
      {{"eat", "-x", "out"}, false, 1, CannotOpenInput("-x"), {"in"}},
      {{"eat", "-si", "out"}, true, 1, CannotOpenInput("-si"), {"in"}},
      {{"eat", "missing", "-h"}, false, 1, CannotOpenInput("missing"), {"in"}},
      {{"eat", "missing", "-x"}, false, 1, CannotOpenInput("missing"), {"in"}},
      {{"eat", "in", "-x"}, false, 1, IncorrectCommandReport("-x: unknown switch"), {"in"}},
      {{"eat", "in", "-si"}, true, 1, "\nError: a transformed stream needs a known length\n", {"in"}},
      {{"e", "in", "-h"}, false, 0, kUsageText, {"in"}},
      {{"-h", "e", "x"}, false, 0, kUsageText, {"in"}},
      {{"e", "in", "-lc2"}, false, 1,
       IncorrectCommandReport("-lc2: lc and lp are set by the preset; give one of -0 to -5"), {"in"}},
      {{"b", "-1", "x"}, false, 1,
       IncorrectCommandReport("-1: not a switch, nor a number of rounds: b 5 x runs five"), {"in"}},
      {{"b", "5", "-1"}, false, 1,
       IncorrectCommandReport("-1: not a switch; a preset (-0 to -5) comes after the command and two more arguments"),
       {"in"}},
      // Lines the six entries refuse: the extended reading serves them, or its
      // reason follows the refusal the six entries give.
      {{"e", "in", "out", "-mt2"}, false, 0, "", {"in", "out"}, "out", 0, 1},
      {{"e", "-mt2", "in", "out", "-5"}, false, 0, "", {"in", "out"}, "out", 0, 2},
      {{"e", "in", "--", "out"}, false, 0, "", {"in", "out"}, "out", 0, 1},
      {{"e", "in", "out", "--"}, false, 1, IncorrectCommandReport("--: no name follows it; presets are -0 to -5"),
       {"in"}},
      {{"e", "-sisolc9", "--"}, true, 1, IncorrectCommandReport("-lc9: out of range (literal context bits, 0 to 8)"),
       {"in"}},
      {{"e", "--", "--"}, false, 1, CannotOpenInput("--"), {"in"}},
      {{"e", "in", "out", "-d16", "--"}, false, 1,
       ArgumentCountReport("--: no name follows it; presets are -0 to -5"), {"in"}},
      {{"e", "in", "out", "-2", "x"}, false, 1, ArgumentCountReport("x: one file name too many"), {"in"}},
      {{"e", "in", "out", "-2", "x", "y"}, false, 1, ArgumentCountReport("x: one file name too many"), {"in"}},
      {{"e", "in", "out", "-d16", "-x"}, false, 1, ArgumentCountReport("-x: unknown switch"), {"in"}},
      {{"e", "in", "out", "-6"}, false, 1, IncorrectCommandReport("-6: not a preset; presets are -0 to -5"), {"in"}},
      {{"e", "-1", "in", "out"}, false, 1,
       IncorrectCommandReport("-1: not a switch; a preset (-0 to -5) comes after the command and two more arguments"),
       {"in"}},
      // Numbers beyond 32 bits are out of range, not something other than a number.
      {{"e", "in", "-so", "-mt4294967296"}, false, 1,
       IncorrectCommandReport("-mt4294967296: out of range (threads, 0 to 4294967295, 0: one per processor)"), {"in"}},
      {{"e", "in", "-so", "-d4294967296"}, false, 1, IncorrectCommandReport("-d4294967296: " + dictionaryRange),
       {"in"}},
      {{"e", "in", "-so", "-fb18446744073709551616"}, false, 1,
       IncorrectCommandReport("-fb18446744073709551616: out of range (fast bytes, 5 to 273)"), {"in"}},
      {{"e", "in", "-so", "-fb+5"}, false, 1, IncorrectCommandReport("-fb+5: not a number"), {"in"}},
      {{"-h"}, false, 1, ArgumentCountReport("-h: alone is too short a command line; korvane --help prints the help"),
       {"in"}},
  };
  // clang-format on
  const std::string data = MakeTextData(20000, 9);
  for (const CVectorCase& c : cases) {
    SCOPED_TRACE(Label(c.arguments));
    CScratchDirectory dir;
    ASSERT_TRUE(dir.Write("in", data));
    CProcessOptions options;
    if (c.feedStandardInput) options.standardInput = data;
    const CProcessResult result = dir.Run(c.arguments, options);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.standardError, c.err);
    EXPECT_EQ(dir.Names(), c.names);
    EXPECT_TRUE(dir.Read("in") == data) << "the input changed";
    const bool toStandardOutput = c.stream != nullptr && std::string(c.stream) == kToStandardOutput;
    if (!toStandardOutput) {
      EXPECT_EQ(result.standardOutput, "");
    }
    if (c.stream == nullptr) continue;
    ExpectStream(dir, c, data, toStandardOutput ? result.standardOutput : dir.Read(c.stream), !toStandardOutput);
  }
}

}  // namespace
}  // namespace korvane_test
