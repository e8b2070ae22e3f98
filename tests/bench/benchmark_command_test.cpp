// The benchmark as users reach it: `korvane b N x` through the front end, with the
// report on the standard error stream and the benchmark's result as exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "report_form.h"

namespace {

struct CommandRun {
  int exitStatus;
  std::string errorText;
};

// Runs the program with the given arguments, keeping its standard error stream.
CommandRun RunProgram(const std::string& arguments) {
  const std::string command = std::string("'") + KORVANE_BINARY + "' " + arguments + " 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return {-1, ""};
  std::string text;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), pipe)) != 0;) text.append(chunk, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(BenchmarkCommandTest, OneIterationPrintsOneRowAndTheAverages) {
  const CommandRun run = RunProgram("b 1 x");
  EXPECT_EQ(run.exitStatus, 0);
  ExpectCompleteReport(run.errorText, 1);
}

TEST(BenchmarkCommandTest, ZeroIterationsPrintNothing) {
  const CommandRun run = RunProgram("b 0 x");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errorText, "");
}

}  // namespace
