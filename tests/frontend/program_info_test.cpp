// --help and --version through the real executable: recognised only as the one
// argument, written to the standard output stream with status 0; any other
// command line that contains them is treated as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_runner.h"
#include "scratch_directory.h"
#include "usage_text.h"

namespace korvane_test {
namespace {

// The run starts in an empty scratch directory, so an empty name list at the end shows that the
// request created no file. The expected text is built from KORVANE_VERSION, so a version change
// needs no edit here.
TEST(ProgramInfo, VersionPrintsTheProjectVersion) {
  CScratchDirectory dir;
  const CProcessResult result = dir.Run({"--version"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput, std::string("korvane ") + KORVANE_VERSION + "\n");
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(dir.Names().empty());
}

TEST(ProgramInfo, HelpSummarisesCommandsPresetsAndSwitches) {
  CScratchDirectory dir;
  const CProcessResult result = dir.Run({"--help"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  const std::string& help = result.standardOutput;
  // Only the start is compared, as more text may follow the usage. substr clamps to the length, so
  // a shorter help fails the comparison instead of throwing.
  EXPECT_EQ(help.substr(0, kUsageText.size()), kUsageText);
  // The spaces around the command names keep " e " from matching a letter inside a word.
  for (const char* item : {" e ", " eat ", " d ", " b ", "-0", "-5", "-si", "-so", "-eos", "-f86", "-dN", "-fbN",
                           "-pbN", "-aN", "-mfNAME", "-mtN", "-h, -?", "--version"}) {
    EXPECT_NE(help.find(item), std::string::npos) << item;
  }
  // The preset always sets these two, so a user cannot give them.
  EXPECT_EQ(help.find("-lc"), std::string::npos);
  EXPECT_EQ(help.find("-lp"), std::string::npos);
  // A tab, a carriage return or any byte above '~' fails, whether char is signed or not; the cast
  // prints its code as a number.
  for (const char c : help) EXPECT_TRUE(c == '\n' || (c >= ' ' && c <= '~')) << static_cast<int>(c);
  EXPECT_TRUE(dir.Names().empty());
}

struct CNotInfoCase {
  std::vector<std::string> arguments;
  std::string standardError;
};

TEST(ProgramInfo, OnlyTheSoleArgumentIsARequest) {
  // Here one or two arguments give the argument count report, three or four the incorrect command
  // report. No "in" is ever written, yet the switch is what the message names.
  const CNotInfoCase cases[] = {
      {{"--HELP"}, ArgumentCountReport("--HELP: not a command; the commands are e, eat, d and b")},
      {{"--versions"}, ArgumentCountReport("--versions: not a command; the commands are e, eat, d and b")},
      {{"-h"}, ArgumentCountReport("-h: alone is too short a command line; korvane --help prints the help")},
      {{"--help", "x"}, ArgumentCountReport("--help: not a command; the commands are e, eat, d and b")},
      {{"--version", "in", "out"}, IncorrectCommandReport("--version: unknown switch")},
      {{"--help", "in", "out", "-2"}, IncorrectCommandReport("--help: unknown switch")},
  };
  for (const CNotInfoCase& c : cases) {
    // The count tells apart the two cases that begin with --help: "with 2 arguments" and "with 4
    // arguments".
    SCOPED_TRACE(c.arguments[0] + " with " + std::to_string(c.arguments.size()) + " arguments");
    CScratchDirectory dir;
    const CProcessResult result = dir.Run(c.arguments);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, c.standardError);
  }
}

}  // namespace
}  // namespace korvane_test
