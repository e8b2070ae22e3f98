// The progress line of long commands: shown on a terminal (a pseudo-terminal
// made by script(1)), erased at the end, and never printed when the standard
// error stream is not a terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "process_runner.h"
#include "scratch_directory.h"
#include "test_data.h"

namespace korvane_test {
namespace {

constexpr char kErase[] = "\r\033[K";

// The text in single quotes for the shell, so a path with spaces stays one word.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the program with its standard streams on a pseudo-terminal; returns what the terminal got.
CProcessResult RunOnTerminal(const CScratchDirectory& dir, const std::string& arguments) {
  CProcessOptions options;
  options.workingDirectory = dir.Path();
  return RunProcess({"/usr/bin/script", "-qec", ShellQuoted(KORVANE_BINARY) + " " + arguments, "/dev/null"}, options);
}

// Every ratio the line showed, in order.
std::vector<double> DrawnRatios(const std::string& screen) {
  std::vector<double> ratios;
  const std::string label = "ratio ";
  for (size_t at = screen.find(label); at != std::string::npos; at = screen.find(label, at + 1)) {
    ratios.push_back(std::strtod(screen.c_str() + at + label.size(), nullptr));
  }
  return ratios;
}

struct ProgressCase {
  const char* arguments;
  size_t inputSize;
  bool lineExpected;
};

TEST(ProgressLine, ShownOnATerminalForLargeInputsAndErasedAtTheEnd) {
  const ProgressCase cases[] = {
      {"e in out", 9u << 20, true},
      {"eat in out", 9u << 20, true},
      {"e in out", 1u << 20, false},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    CScratchDirectory dir;
    const std::string input = MakeTextData(c.inputSize, 7);
    ASSERT_TRUE(dir.Write("in", input));
    const CProcessResult result = RunOnTerminal(dir, c.arguments);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    const std::string& screen = result.standardOutput;
    if (!c.lineExpected) {
      EXPECT_EQ(screen, "");
      continue;
    }
    const size_t lastDraw = screen.rfind("MiB/s");
    ASSERT_NE(lastDraw, std::string::npos) << screen;
    EXPECT_NE(screen.find(" %"), std::string::npos);
    // The last thing on the terminal is the erasure of the line.
    ASSERT_GE(screen.size(), sizeof(kErase) - 1);
    EXPECT_EQ(screen.substr(screen.size() - (sizeof(kErase) - 1)), kErase);
    EXPECT_EQ(screen.find('\n'), std::string::npos) << "the line must update in place";
  }
}

// The ratio is what the encoder has produced over what it has consumed, not the
// stream counts, which its input and output buffers keep a block apart.
TEST(ProgressLine, RatioFollowsTheEncoder) {
  CScratchDirectory dir;
  const std::string input = MakeTextData(12u << 20, 5);
  ASSERT_TRUE(dir.Write("in", input));
  const CProcessResult result = RunOnTerminal(dir, "e in out");
  ASSERT_TRUE(result.exited);
  ASSERT_EQ(result.exitStatus, 0);
  const std::vector<double> ratios = DrawnRatios(result.standardOutput);
  if (ratios.empty()) GTEST_SKIP() << "the compression ended before the first redraw";
  const double finalRatio = static_cast<double>(dir.Read("out").size()) / static_cast<double>(input.size());
  for (const double ratio : ratios) EXPECT_GT(ratio, 0.0);
  EXPECT_NEAR(ratios.back(), finalRatio, finalRatio * 0.03) << result.standardOutput;
}

TEST(ProgressLine, NothingPrintedWithoutATerminal) {
  CScratchDirectory dir;
  ASSERT_TRUE(dir.Write("in", MakeTextData(9u << 20, 9)));
  for (const char* command : {"e", "eat"}) {
    const CProcessResult result = dir.Run({command, "in", "out"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "") << command;
  }
  const CProcessResult result = dir.Run({"d", "out", "back"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
}

TEST(ProgressLine, ErasedBeforeAnErrorMessage) {
  CScratchDirectory dir;
  const std::string input = MakeRandomData(9u << 20, 3);
  ASSERT_TRUE(dir.Write("in", input));
  ASSERT_EQ(dir.Run({"e", "in", "packed"}).exitStatus, 0);
  // Cut the stream in the middle: decoding runs for a while, then fails.
  std::string packed = dir.Read("packed");
  packed.resize(packed.size() / 2);
  ASSERT_TRUE(dir.Write("cut", packed));
  const CProcessResult result = RunOnTerminal(dir, "d cut back");
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 1);
  const std::string& screen = result.standardOutput;
  const std::string message = "Decoder error";
  ASSERT_GE(screen.size(), message.size());
  EXPECT_EQ(screen.substr(screen.size() - message.size()), message);
  const size_t lastDraw = screen.rfind("MiB/s");
  if (lastDraw != std::string::npos) {
    EXPECT_NE(screen.find(kErase, lastDraw), std::string::npos) << "the line must be erased before the message";
  }
}

}  // namespace
}  // namespace korvane_test
