// The program's command line through the real executable: argument counts,
// presets, the eat command word, every failure the front end reports, and the
// output alignment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "process_runner.h"
#include "report_form.h"
#include "scratch_directory.h"
#include "test_data.h"
#include "usage_text.h"

namespace korvane_test {
namespace {

struct CountCase {
  std::vector<std::string> arguments;
  int status;
};

TEST(CommandLine, WrongArgumentCountPrintsOnlyTheUsageLine) {
  const CountCase cases[] = {
      {{}, 0},
      {{"e"}, 1},
      {{"e", "in"}, 1},
      {{"e", "in", "out", "-2", "x"}, 1},
      {{"e", "in", "out", "-2", "x", "y"}, 1},
  };
  for (const CountCase& c : cases) {
    CScratchDirectory dir;
    ASSERT_TRUE(dir.Write("in", "data"));
    const CProcessResult result = dir.Run(c.arguments);
    SCOPED_TRACE(c.arguments.size());
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.standardError, kUsageText);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in"});
  }
}

struct PresetCase {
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
    if (c.preset) arguments.push_back(c.preset);
    const CProcessResult result = dir.Run(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const std::string packed = dir.Read("out");
    constexpr int kPosBits = 2;
    EXPECT_EQ(PropertyByte(packed), (kPosBits * 5 + c.literalPosBits) * 9 + c.literalContextBits);
    EXPECT_EQ(StoredLength(packed), data.size());
    ASSERT_EQ(dir.Run({"d", "out", "back"}).exitStatus, 0);
    EXPECT_EQ(dir.Read("back"), data);
  }
}

// Rejected before the command is looked at: "x" is no command, and no file is
// opened or created, not even by eat.
TEST(CommandLine, BadPresetsAreAnIncorrectCommand) {
  const char* const presets[] = {"-6", "-9", "5", "-", "--", "-a", "-/", "-05", "-1x", "", "2-"};
  for (const char* command : {"x", "eat"}) {
    for (const char* preset : presets) {
      CScratchDirectory dir;
      ASSERT_TRUE(dir.Write("in", "data"));
      const CProcessResult result = dir.Run({command, "in", "out", preset});
      SCOPED_TRACE(std::string(command) + " " + preset);
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.standardError, kIncorrectCommandReport);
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
    EXPECT_EQ(StoredLength(dir.Read("out")), ~static_cast<uint64_t>(data.size()) + 1);  // negated: transformed
  }
  for (const char* command : {"eats", "ea", "eat "}) {
    CScratchDirectory dir;
    ASSERT_TRUE(dir.Write("in", data));
    const CProcessResult result = dir.Run({command, "in", "out"});
    SCOPED_TRACE(command);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, kIncorrectCommandReport);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in"});
  }
}

TEST(CommandLine, EatOfAMissingInputReportsItBeforeAnythingIsCreated) {
  CScratchDirectory dir;
  const CProcessResult result = dir.Run({"eat", "missing.bin", "out"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardError, "\nError: can not open input file missing.bin\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

// The transform works on the streams in pieces: a sparse input of 512 MiB goes
// through eat and back through d in an address space of half that size.
TEST(CommandLine, TransformNeedsNoMemoryForTheWholeFile) {
  if (!kAddressSpaceLimitWorks) GTEST_SKIP() << "address-space limits do not work with AddressSanitizer";
  constexpr off_t kSize = 512 << 20;
  CScratchDirectory dir;
  ASSERT_TRUE(dir.Write("in", ""));
  ASSERT_EQ(truncate(dir.PathOf("in").c_str(), kSize), 0);
  CProcessOptions smallAddressSpace;
  smallAddressSpace.addressSpaceLimit = 256u << 20;
  const CProcessResult packed = dir.Run({"eat", "in", "packed"}, smallAddressSpace);
  ASSERT_EQ(packed.exitStatus, 0) << packed.standardError;
  EXPECT_EQ(StoredLength(dir.Read("packed")), 0 - static_cast<uint64_t>(kSize));
  const CProcessResult back = dir.Run({"d", "packed", "-so"}, smallAddressSpace);
  ASSERT_EQ(back.exitStatus, 0) << back.standardError;
  EXPECT_TRUE(back.standardOutput == std::string(kSize, '\0'));
}

TEST(CommandLine, EatWhoseOutputCannotBeCreatedLeavesNothing) {
  CScratchDirectory dir;
  ASSERT_TRUE(dir.Write("in", MakeTextData(10000, 4)));
  ASSERT_EQ(mkdir(dir.PathOf("outdir").c_str(), 0755), 0);
  const CProcessResult result = dir.Run({"eat", "in", "outdir"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardError, "\nError: can not open output file outdir\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "outdir"}));
}

TEST(CommandLine, TransformedStreamToStandardOutputIsTransformedBack) {
  CScratchDirectory dir;
  const std::string data = ReadWholeFile(kSparcLibrary).substr(0, 30001);
  ASSERT_TRUE(dir.Write("in", data));
  ASSERT_EQ(dir.Run({"eat", "in", "packed"}).exitStatus, 0);
  const CProcessResult result = dir.Run({"d", "packed", "-so"});
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(result.standardOutput == data);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "packed"}));
}

TEST(CommandLine, AllocationFailureEndsInThePlainErrorLine) {
  if (!kAddressSpaceLimitWorks) GTEST_SKIP() << "address-space limits do not work with AddressSanitizer";
  CScratchDirectory dir;
  CProcessOptions options;
  options.addressSpaceLimit = 256u << 20;
  const CProcessResult result = dir.Run({"b", "1", "-d28"}, options);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 1);
  const std::string tail = "\nError\n";
  ASSERT_GE(result.standardError.size(), tail.size());
  EXPECT_EQ(result.standardError.substr(result.standardError.size() - tail.size()), tail);
}

TEST(CommandLine, BenchmarkThroughTheFrontEndPrintsAReport) {
  CScratchDirectory dir;
  const CProcessResult result = dir.Run({"b", "1", "x"});
  EXPECT_EQ(result.exitStatus, 0);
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
  const NameCase cases[] = {
      {"C", {"e", "in\nError: fake\n", "out"}, "\nError: can not open input file in?Error: fake?\n"},
      {"C", {"d", "\033[2J\tx\x7f", "out"}, "\nError: can not open input file ?[2J?x?\n"},
      {"C", {"e", "in", "no\rdir/out"}, "\nError: can not open output file no?dir/out\n"},
      {"C", {"e", "\x9b" "1m\xe9", "out"}, "\nError: can not open input file ?1m\xe9\n"},
      {"C.UTF-8", {"e", "\xc2\x9b" "1m\xc3\xa9\xff", "out"}, "\nError: can not open input file ?1m\xc3\xa9\xff\n"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.message);
    CScratchDirectory dir;
    ASSERT_TRUE(dir.Write("in", "data"));
    CProcessOptions options;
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
  for (size_t size = 0; size < 24; ++size) {
    for (const char* command : {"e", "eat"}) {
      CScratchDirectory dir;
      ASSERT_TRUE(dir.Write("in", MakeRandomData(size, static_cast<uint32_t>(size))));
      const CProcessResult stream = dir.Run({command, "in", "-so"});
      ASSERT_EQ(stream.exitStatus, 0);
      ASSERT_EQ(dir.Run({command, "in", "out"}).exitStatus, 0);
      const std::string file = dir.Read("out");
      const size_t padding = (4 - stream.standardOutput.size() % 4) % 4;
      EXPECT_EQ(file, stream.standardOutput + std::string(padding, '\0')) << command << " " << size;
      (padding == 0 ? sawAligned : sawPadded) = true;
    }
  }
  EXPECT_TRUE(sawAligned);
  EXPECT_TRUE(sawPadded);
}

// The file size limit lets the driver write the stream exactly and stops the
// padding after it.
TEST(CommandLine, FailedAlignmentIsReportedButTheRunSucceeds) {
  for (size_t size = 100;; ++size) {
    ASSERT_LT(size, 120u) << "no input gave an unaligned stream";
    CScratchDirectory dir;
    ASSERT_TRUE(dir.Write("in", MakeRandomData(size, 7)));
    const CProcessResult stream = dir.Run({"e", "in", "-so"});
    ASSERT_EQ(stream.exitStatus, 0);
    if (stream.standardOutput.size() % 4 == 0) continue;
    CProcessOptions options;
    options.fileSizeLimit = stream.standardOutput.size();
    const CProcessResult result = dir.Run({"e", "in", "out"}, options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "\nError: Unable to perform size alignment of output file\n");
    EXPECT_EQ(dir.Read("out"), stream.standardOutput);
    break;
  }
}

}  // namespace
}  // namespace korvane_test
