// The program's command line through the real executable: argument counts,
// presets, the eat command word, every failure the front end reports, and the
// output alignment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process_runner.h"
#include "report_form.h"
#include "scratch_directory.h"
#include "test_data.h"
#include "usage_text.h"

namespace korvane_test {
namespace {

// Every command line the program refuses prints the lines it always printed
// (the usage line alone for fewer than three arguments, else the incorrect
// command's report), then which argument it refused and why, and where to look;
// nothing is opened or created.
TEST(CommandLine, RefusedCommandLinesSayWhichArgumentAndWhy) {
  // The refused commands are spelled out with the complete standard error each must produce, so a
  // change of wording, or of which argument is blamed first, shows up here. Arguments holding
  // control bytes appear in the report with a question mark for each, as in -x followed by a line
  // feed, reported as -x?.
  struct {
    std::vector<std::string> arguments;
    // Which helper applies follows the number of arguments in this table: three or four get
    // IncorrectCommandReport, fewer or more get ArgumentCountReport. So -1 -4 after two names,
    // five arguments in all, is an argument count report, although the reason it gives is the
    // second preset.
    std::string report;
  } const cases[] = {
      {{"e"}, ArgumentCountReport("missing input and output file names")},
      {{"e", "in"}, ArgumentCountReport("missing output file name")},
      {{"eat", "in"}, ArgumentCountReport("missing output file name")},
      {{"d", "-si"}, ArgumentCountReport("too few arguments: the command and two more, names or switches")},
      {{"b", "5"}, ArgumentCountReport("b takes two arguments, as in korvane b 5 x")},
      {{"-h"}, ArgumentCountReport("-h: alone is too short a command line; korvane --help prints the help")},
      {{"-d", "file.kv"}, ArgumentCountReport("-d: not a command; the commands are e, eat, d and b")},
      {{"e", "in", "out", "-9"}, IncorrectCommandReport("-9: not a preset; presets are -0 to -5")},
      {{"e", "in", "out", "-2", "x"}, ArgumentCountReport("x: one file name too many")},
      {{"e", "in", "out", "-2", "x", "y"}, ArgumentCountReport("x: one file name too many")},
      {{"e", "in", "out", "-so"}, IncorrectCommandReport("out: one file name too many")},
      {{"e", "in", "out", "-1", "-4"}, ArgumentCountReport("-4: a second preset; give one of -0 to -5")},
      {{"e", "-1", "in", "out"},
       IncorrectCommandReport("-1: not a switch; a preset (-0 to -5) comes after the command and two more arguments")},
      {{"e", "-si", "-eos"}, IncorrectCommandReport("missing output file name")},
      {{"e", "in", "out", "-lc3"}, IncorrectCommandReport("-lc3: lc and lp are set by the preset; give one of -0 to -5")},
      {{"e", "in", "out", "-mt4", "-mt2"}, ArgumentCountReport("-mt2: -mt given twice")},
      {{"e", "in", "out", "-mt"}, IncorrectCommandReport("-mt: -mt needs a value")},
      {{"e", "in", "out", "-sod"}, IncorrectCommandReport("-sod: -d needs a value")},
      {{"e", "in", "out", "-d2x"}, IncorrectCommandReport("-d2x: not a number")},
      {{"e", "in", "-so", "-d29"},
       IncorrectCommandReport("-d29: out of range (dictionary of 2^N bytes, N from 0 to 28, taken modulo 32)")},
      {{"e", "in", "out", "-fb300"}, IncorrectCommandReport("-fb300: out of range (fast bytes, 5 to 273)")},
      {{"e", "in", "out", "-pb5"}, IncorrectCommandReport("-pb5: out of range (position bits, 0 to 4)")},
      {{"e", "in", "out", "-mfbt9"}, IncorrectCommandReport("-mfbt9: unknown match finder")},
      {{"e", "in", "out", "-x"}, IncorrectCommandReport("-x: unknown switch")},
      {{"e", "in", "out", "-sox"}, IncorrectCommandReport("-sox: unknown switch -x")},
      {{"e", "in", "out", "-si-"}, IncorrectCommandReport("-si-: no switch after the last -")},
      {{"e", "in", "out\033[2J", "-x\n"}, IncorrectCommandReport("-x?: unknown switch")},
      {{"x", "in", "out"}, IncorrectCommandReport("x: not a command; the commands are e, eat, d and b")},
      {{"-mt2", "eat", "in", "out"}, IncorrectCommandReport("eat: the command eat comes first, before any switch")},
      {{"eat", "in", "out", "-f86"},
       IncorrectCommandReport("-f86: not with eat: the container has no mark for the transform")},
      {{"--", "-e", "in", "out"}, IncorrectCommandReport("-e: not a command; the commands are e, eat, d and b")},
      {{"e", "--", "-in", "out", "-5"}, ArgumentCountReport("-5: one file name too many")},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) line += argument + " ";
    SCOPED_TRACE(line);
    CScratchDirectory dir;
    // The input exists, so a refusal can't come from a failed open, and the listing at the end
    // must hold this name alone: an output made before the refusal would appear beside it.
    ASSERT_TRUE(dir.Write("in", "data"));
    const CProcessResult result = dir.Run(c.arguments);
    // Checked apart from the status, so that a run that did not end by exiting is told apart from
    // an ordinary refusal.
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, c.report);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in"});
  }
}

// Unlike the refused command lines above, which exit with 1, an empty command line counts as a
// request for the usage text and exits with 0.
TEST(CommandLine, NoArgumentsPrintOnlyTheUsageLine) {
  CScratchDirectory dir;
  const CProcessResult result = dir.Run({});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, kUsageText);
}

// Switches before the names, between them and after them, with the preset
// anywhere after the names, make the same run as the switches in the places of
// the names; with -si and -so, the names left are taken in order.
TEST(CommandLine, SwitchesAndThePresetGoWhereverUsersPutThem) {
  const std::string data = MakeTextData(300000, 5);
  CScratchDirectory dir;
  ASSERT_TRUE(dir.Write("in", data));
  // The reference goes to standard output because that stream carries no alignment padding. The
  // argument -sod16 also joins two switches, -so and -d16, so the lines below, which give them
  // separately, must match the joined form too.
  const CProcessResult first = dir.Run({"e", "in", "-sod16", "-5"});
  ASSERT_EQ(first.exitStatus, 0) << first.standardError;
  const std::string& reference = first.standardOutput;
  // The last line differs in three ways: the switch letter is in upper case, -eos is given, and
  // the output name follows --, after which arguments are taken as names. The preset therefore has
  // to stand before the --.
  const std::vector<std::vector<std::string>> lines = {
      {"e", "in", "out", "-d16", "-5"},          {"e", "in", "out", "-5", "-d16"},
      {"e", "-d16", "in", "out", "-5"},          {"e", "in", "-d16", "out", "-5"},
      {"e", "in", "-so", "-5", "-d16"},          {"e", "-d16", "-so", "in", "-5"},
      {"e", "-d16", "in", "-so", "-5"},         {"e", "in", "-D16", "-eos", "-5", "--", "out"},
  };
  for (const std::vector<std::string>& line : lines) {
    std::string label;
    for (const std::string& argument : line) label += argument + " ";
    SCOPED_TRACE(label);
    // The directory is shared by all the lines, so the output of the previous one is removed
    // first; otherwise a run that wrote nothing could pass on the old file. On the first pass
    // there is nothing to remove, and the result is ignored.
    unlink(dir.PathOf("out").c_str());
    const CProcessResult result = dir.Run(line);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    // This looks for -so as a whole argument, which works because the table never joins it to
    // another switch. A line added with -sod16 would be taken for one that writes the file out.
    const bool toStandardOutput = std::find(line.begin(), line.end(), "-so") != line.end();
    std::string packed = toStandardOutput ? result.standardOutput : dir.Read("out");
    // With -eos the header holds the unknown length, all ones, in place of the real one, so the
    // bytes can't equal the reference; the length field is checked instead.
    if (std::find(line.begin(), line.end(), "-eos") != line.end()) {
      EXPECT_EQ(StoredLength(packed), ~uint64_t{0});
      continue;
    }
    // A file is padded with zeros to a multiple of four and the reference is not, so the tail is
    // cut before comparing. A reference of 4n + 1 bytes, for example, means dropping three zeros.
    if (!toStandardOutput) packed.resize(reference.size());
    EXPECT_EQ(packed, reference);
  }
}

struct PresetCase {
  // Null means that no preset argument is passed, which selects the defaults; the table expects
  // the same bits for it as for -2.
  const char* preset;
  int literalContextBits;
  int literalPosBits;
};

TEST(CommandLine, PresetsSetLiteralContextAndPositionBits) {
  const PresetCase cases[] = {
      {nullptr, 0, 1}, {"-0", 0, 0}, {"-1", 1, 0}, {"-2", 0, 1}, {"-3", 2, 0}, {"-4", 1, 1}, {"-5", 0, 2},
  };
  CScratchDirectory dir;
  const std::string data = MakeTextData(5000, 1);
  ASSERT_TRUE(dir.Write("in", data));
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(c.preset ? c.preset : "default");
    std::vector<std::string> arguments{"e", "in", "out"};
    // The argument is left out altogether rather than passed empty, because an empty argument
    // counts as a file name and would be refused as one too many.
    if (c.preset) arguments.push_back(c.preset);
    const CProcessResult result = dir.Run(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const std::string packed = dir.Read("out");
    constexpr int kPosBits = 2;
    // The three settings share one byte: lp stays below 5 and lc below 9, so each combination has
    // its own value. With two position bits, the default gives (2 * 5 + 1) * 9 + 0 = 99, -3 gives
    // 10 * 9 + 2 = 92 and -5 gives 12 * 9 + 0 = 108.
    EXPECT_EQ(PropertyByte(packed), (kPosBits * 5 + c.literalPosBits) * 9 + c.literalContextBits);
    EXPECT_EQ(StoredLength(packed), data.size());
    ASSERT_EQ(dir.Run({"d", "out", "back"}).exitStatus, 0);
    EXPECT_EQ(dir.Read("back"), data);
  }
}

// Rejected before the command is looked at: "x" is no command, and no file is
// opened or created, not even by eat; "--" is no preset either.
TEST(CommandLine, BadPresetsAreAnIncorrectCommand) {
  struct {
    const char* preset;
    std::string reason;     // for both commands
    std::string xReason;    // for x when the argument reaches the command check
  } const cases[] = {
      {"-6", "-6: not a preset; presets are -0 to -5", ""},
      {"-9", "-9: not a preset; presets are -0 to -5", ""},
      {"-05", "-05: not a preset; presets are -0 to -5", ""},
      {"-1x", "-1x: not a preset; presets are -0 to -5", ""},
      {"-", "-: no switch after the last -", ""},
      {"-a", "-a: -a needs a value", ""},
      {"-/", "-/: unknown switch", ""},
      {"5", "5: one file name too many", "x: not a command; the commands are e, eat, d and b"},
      {"", ": one file name too many", "x: not a command; the commands are e, eat, d and b"},
      {"2-", "2-: one file name too many", "x: not a command; the commands are e, eat, d and b"},
      {"--", "--: no name follows it; presets are -0 to -5", ""},
  };
  // One word that is no command and one that is: when both get the same reason, the fourth
  // argument was judged before the command.
  for (const char* command : {"x", "eat"}) {
    for (const auto& c : cases) {
      CScratchDirectory dir;
      ASSERT_TRUE(dir.Write("in", "data"));
      const CProcessResult result = dir.Run({command, "in", "out", c.preset});
      SCOPED_TRACE(std::string(command) + " " + c.preset);
      EXPECT_EQ(result.exitStatus, 1);
      // An empty xReason means that x gets the same report as eat. An argument that reads as a
      // plain name passes the switch check, so x in out 5 is refused for its x, while eat in out 5
      // is refused for the 5.
      const bool byCommand = std::string(command) == "x" && !c.xReason.empty();
      EXPECT_EQ(result.standardError, IncorrectCommandReport(byCommand ? c.xReason : c.reason));
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"in"});
    }
  }
}

TEST(CommandLine, EatIsRecognisedInAnyCaseAndOnlyAsAWholeWord) {
  const std::string data = MakeTextData(1000, 2);
  for (const char* command : {"eat", "EAT", "Eat", "eAt"}) {
    CScratchDirectory dir;
    ASSERT_TRUE(dir.Write("in", data));
    const CProcessResult result = dir.Run({command, "in", "out"});
    SCOPED_TRACE(command);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    // The arithmetic is unsigned and modulo 2^64: for 1000 bytes the field holds 2^64 - 1000,
    // where a plain e stores 1000 itself. This is how d can tell that it has to undo the
    // transform.
    EXPECT_EQ(StoredLength(dir.Read("out")), ~static_cast<uint64_t>(data.size()) + 1);  // negated: transformed
  }
  // One letter too many, one too few and a trailing blank: a comparison by prefix, or one that
  // trims its argument, would let one of these through.
  for (const char* command : {"eats", "ea", "eat "}) {
    CScratchDirectory dir;
    ASSERT_TRUE(dir.Write("in", data));
    const CProcessResult result = dir.Run({command, "in", "out"});
    SCOPED_TRACE(command);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError,
              IncorrectCommandReport(std::string(command) + ": not a command; the commands are e, eat, d and b"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in"});
  }
}

TEST(CommandLine, EatOfAMissingInputReportsItBeforeAnythingIsCreated) {
  CScratchDirectory dir;
  const CProcessResult result = dir.Run({"eat", "missing.bin", "out"});
  EXPECT_EQ(result.exitStatus, 1);
  // The first line is the program's fixed message and the second names the file with the system's
  // reason. The output name must not appear, since the input is opened first.
  EXPECT_EQ(result.standardError, "\nError: can not open input file missing.bin\nkorvane: missing.bin: No such file or directory\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

// The transform works on the streams in pieces: a sparse input of 512 MiB goes
// through eat and back through d in an address space of half that size.
TEST(CommandLine, TransformNeedsNoMemoryForTheWholeFile) {
  if (!kAddressSpaceLimitWorks) GTEST_SKIP() << "address-space limits do not work under a sanitizer";
  constexpr off_t kSize = 512 << 20;
  CScratchDirectory dir;
  ASSERT_TRUE(dir.Write("in", ""));
  // Growing an empty file leaves a hole that reads as zeros, so the input has its full length
  // without its blocks being written to disk.
  ASSERT_EQ(truncate(dir.PathOf("in").c_str(), kSize), 0);
  CProcessOptions smallAddressSpace;
  smallAddressSpace.addressSpaceLimit = 256u << 20;
  const CProcessResult packed = dir.Run({"eat", "in", "packed"}, smallAddressSpace);
  ASSERT_EQ(packed.exitStatus, 0) << packed.standardError;
  // This is the same negated length as for small inputs, here 2^64 - 536870912. It shows that the
  // packed stream went through the transform, so the decoding below has to undo it within the same
  // limit.
  EXPECT_EQ(StoredLength(dir.Read("packed")), 0 - static_cast<uint64_t>(kSize));
  const CProcessResult back = dir.Run({"d", "packed", "-so"}, smallAddressSpace);
  ASSERT_EQ(back.exitStatus, 0) << back.standardError;
  // The strings are compared inside EXPECT_TRUE so that a mismatch does not print half a gigabyte
  // of zeros.
  EXPECT_TRUE(back.standardOutput == std::string(kSize, '\0'));
}

TEST(CommandLine, EatWhoseOutputCannotBeCreatedLeavesNothing) {
  CScratchDirectory dir;
  ASSERT_TRUE(dir.Write("in", MakeTextData(10000, 4)));
  // A directory under the output's name can't be opened for writing, whatever the permissions of
  // the user who runs the tests.
  ASSERT_EQ(mkdir(dir.PathOf("outdir").c_str(), 0755), 0);
  const CProcessResult result = dir.Run({"eat", "in", "outdir"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardError, "\nError: can not open output file outdir\nkorvane: outdir: Is a directory\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "outdir"}));
}

TEST(CommandLine, TransformedStreamToStandardOutputIsTransformedBack) {
  CScratchDirectory dir;
  // The length is 4 * 7500 + 1, so the data ends one byte past a multiple of four and the
  // transform has to cope with an odd tail in both directions.
  const std::string data = ReadWholeFile(kSparcLibrary).substr(0, 30001);
  ASSERT_TRUE(dir.Write("in", data));
  ASSERT_EQ(dir.Run({"eat", "in", "packed"}).exitStatus, 0);
  // No switch tells d about the transform; it has to learn of it from the stream's own header.
  const CProcessResult result = dir.Run({"d", "packed", "-so"});
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(result.standardOutput == data);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "packed"}));
}

TEST(CommandLine, AllocationFailureEndsInThePlainErrorLine) {
  if (!kAddressSpaceLimitWorks) GTEST_SKIP() << "address-space limits do not work under a sanitizer";
  CScratchDirectory dir;
  CProcessOptions options;
  options.addressSpaceLimit = 256u << 20;
  // A dictionary of 2^28 bytes is 256 MiB, as much as the whole address space allowed, so it can't
  // be allocated beside the program itself.
  const CProcessResult result = dir.Run({"b", "1", "-d28"}, options);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 1);
  const std::string tail = "\nError\n";
  // Without this check a shorter output would make the subtraction below wrap around, and substr
  // would throw instead of giving a readable failure. Just the end is compared, because other text
  // may precede the error line.
  ASSERT_GE(result.standardError.size(), tail.size());
  EXPECT_EQ(result.standardError.substr(result.standardError.size() - tail.size()), tail);
}

TEST(CommandLine, BenchmarkThroughTheFrontEndPrintsAReport) {
  CScratchDirectory dir;
  const CProcessResult result = dir.Run({"b", "1", "x"});
  EXPECT_EQ(result.exitStatus, 0);
  // The report belongs on standard error, and the 1 passed here is the same number as on the
  // command line; standard output must stay empty.
  ExpectCompleteReport(result.standardError, 1);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

// A name is whatever bytes its maker chose; in a message its control
// characters must not reach the terminal, where a line break could fake a
// line of output and an escape sequence rewrite the screen. Other characters,
// and the bytes of a name the locale cannot decode, are shown as they are.
TEST(CommandLine, NamesInMessagesShowControlCharactersAsQuestionMarks) {
  struct NameCase {
    const char* locale;
    std::vector<std::string> arguments;
    std::string message;
  };
  // Some literals are split, as in "\x9b" "1m", because a hex escape takes in all the hex digits
  // that follow and would swallow the 1. In UTF-8 the bytes C2 9B are a single control character
  // and give one question mark, while the lone FF can't be decoded and is printed unchanged.
  const NameCase cases[] = {
      {"C", {"e", "in\nError: fake\n", "out"},
       "\nError: can not open input file in?Error: fake?\nkorvane: in?Error: fake?: No such file or directory\n"},
      {"C", {"d", "\033[2J\tx\x7f", "out"},
       "\nError: can not open input file ?[2J?x?\nkorvane: ?[2J?x?: No such file or directory\n"},
      {"C", {"e", "in", "no\rdir/out"},
       "\nError: can not open output file no?dir/out\nkorvane: no?dir/out: No such file or directory\n"},
      {"C", {"e", "\x9b" "1m\xe9", "out"},
       "\nError: can not open input file ?1m\xe9\nkorvane: ?1m\xe9: No such file or directory\n"},
      {"C.UTF-8", {"e", "\xc2\x9b" "1m\xc3\xa9\xff", "out"},
       "\nError: can not open input file ?1m\xc3\xa9\xff\nkorvane: ?1m\xc3\xa9\xff: No such file or directory\n"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.message);
    CScratchDirectory dir;
    ASSERT_TRUE(dir.Write("in", "data"));
    CProcessOptions options;
    // LC_ALL overrides the other locale variables, so the result does not depend on the
    // environment the tests run in.
    options.environment = {std::string("LC_ALL=") + c.locale};
    const CProcessResult result = dir.Run(c.arguments, options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, c.message);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in"});
  }
}

// The unpadded stream comes from -so; the file must be that stream plus the
// fewest zero bytes that make its size a multiple of four.
TEST(CommandLine, CompressedFilesArePaddedWithZerosToAMultipleOfFour) {
  bool sawAligned = false;
  bool sawPadded = false;
  // Small sizes in a row, with random data that hardly compresses, give stream lengths with
  // different remainders modulo four; size 0 covers the empty input.
  for (size_t size = 0; size < 24; ++size) {
    for (const char* command : {"e", "eat"}) {
      CScratchDirectory dir;
      ASSERT_TRUE(dir.Write("in", MakeRandomData(size, static_cast<uint32_t>(size))));
      const CProcessResult stream = dir.Run({command, "in", "-so"});
      ASSERT_EQ(stream.exitStatus, 0);
      ASSERT_EQ(dir.Run({command, "in", "out"}).exitStatus, 0);
      const std::string file = dir.Read("out");
      // The outer remainder turns 4 into 0 for a stream that is already aligned: 18 bytes need (4
      // - 2) % 4 = 2 zeros, and 20 bytes need (4 - 0) % 4 = 0.
      const size_t padding = (4 - stream.standardOutput.size() % 4) % 4;
      EXPECT_EQ(file, stream.standardOutput + std::string(padding, '\0')) << command << " " << size;
      (padding == 0 ? sawAligned : sawPadded) = true;
    }
  }
  // These two guard the test itself: if the streams all happened to be aligned, the comparisons
  // above would pass without any padding having been seen.
  EXPECT_TRUE(sawAligned);
  EXPECT_TRUE(sawPadded);
}

// The file size limit lets the driver write the stream exactly and stops the
// padding after it.
TEST(CommandLine, FailedAlignmentIsReportedButTheRunSucceeds) {
  // The loop searches for an input whose stream needs padding and leaves through the break after
  // one such run; the assertion bounds the search at twenty sizes.
  for (size_t size = 100;; ++size) {
    ASSERT_LT(size, 120u) << "no input gave an unaligned stream";
    CScratchDirectory dir;
    ASSERT_TRUE(dir.Write("in", MakeRandomData(size, 7)));
    const CProcessResult stream = dir.Run({"e", "in", "-so"});
    ASSERT_EQ(stream.exitStatus, 0);
    if (stream.standardOutput.size() % 4 == 0) continue;
    CProcessOptions options;
    // The limit equals the stream's length, so a stream of 113 bytes fits exactly, while the three
    // zeros that would bring it to 116 do not.
    options.fileSizeLimit = stream.standardOutput.size();
    const CProcessResult result = dir.Run({"e", "in", "out"}, options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "\nError: Unable to perform size alignment of output file\n");
    // The file must hold the stream alone, complete and with no zero added, which is why the run
    // may still count as a success.
    EXPECT_EQ(dir.Read("out"), stream.standardOutput);
    break;
  }
}

}  // namespace
}  // namespace korvane_test
