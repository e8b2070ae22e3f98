// Signals that end a run part way: SIGINT, SIGTERM, SIGHUP, SIGUSR1 and SIGALRM
// (each a stop the program notices) and SIGKILL, during e, eat and the d of a
// transformed stream; and stops that come while a run waits on a pipe.
// The child is stopped with SIGSTOP once it has its new output open, the signal
// is sent, and only then is the child let go on, so the signal always lands in
// the middle of the run. The run must end by the signal, the input stays as it
// was, an existing output keeps its content, and no new file is left anywhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fault_support.h"

namespace korvane_test {
namespace {

// Zeros compress fast, so a large input stays quick to prepare and to run.
constexpr off_t kInputSize = 128 << 20;

struct CSignalCase {
  const char* command;  // "e" or "eat" of "in", or "d" of "packed" (a transformed stream)
  int signalNumber;
};

const CSignalCase kCases[] = {
    {"e", SIGINT},    {"eat", SIGINT},  {"d", SIGINT},  {"eat", SIGTERM}, {"d", SIGTERM},
    {"eat", SIGHUP},  {"d", SIGHUP},    {"eat", SIGKILL}, {"d", SIGKILL}, {"eat", SIGUSR1},
    {"d", SIGALRM},
};

TEST(FaultSignal, InterruptedRunLeavesTheOutputAsItWas) {
  CScratchDirectory work;
  CScratchDirectory outputs;
  ASSERT_TRUE(work.Write("in", ""));
  ASSERT_EQ(truncate(work.PathOf("in").c_str(), kInputSize), 0);
  ASSERT_EQ(work.Run({"eat", "in", "packed"}).exitStatus, 0);
  const std::string packed = work.Read("packed");
  bool existing = false;
  for (const CSignalCase& c : kCases) {
    // Every other case replaces an existing output.
    existing = !existing;
    SCOPED_TRACE(std::string(c.command) + " " + strsignal(c.signalNumber) + (existing ? " over an output" : ""));
    const std::string input = std::string(c.command) == "d" ? "packed" : "in";
    const std::string output = outputs.PathOf("out");
    unlink(output.c_str());
    if (existing) {
      ASSERT_TRUE(WriteWholeFile(output, "previous output"));
    }
    CProcessOptions options;
    options.workingDirectory = work.Path();
    CChildProcess child({KORVANE_BINARY, c.command, input, output}, options);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.WaitForOutputOpenIn(outputs.Path())) << "no output was opened";
    ASSERT_TRUE(child.Stop()) << "the run ended before it could be stopped";
    child.Signal(c.signalNumber);
    child.Continue();
    const CProcessResult result = child.Finish();
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.exited) << "status " << result.exitStatus << ": " << result.standardError;
    EXPECT_EQ(result.signalNumber, c.signalNumber);
    EXPECT_EQ(ListDirectory(outputs.Path()), existing ? std::vector<std::string>{"out"} : std::vector<std::string>{});
    if (existing) {
      EXPECT_EQ(ReadWholeFile(output), "previous output");
    }
    EXPECT_EQ(ListDirectory(work.Path()), (std::vector<std::string>{"in", "packed"}));
    EXPECT_EQ(work.Read("packed"), packed);
    struct stat info;
    ASSERT_EQ(stat(work.PathOf("in").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, kInputSize);
    EXPECT_EQ(info.st_blocks, 0) << "the sparse input was written to";
  }
}

// A run that waits on a pipe that never brings data (or takes none) ends by
// the signal that comes while it waits, with nothing left behind.
TEST(FaultSignal, ARunWaitingOnAPipeEndsByTheSignal) {
  struct CWaitCase {
    std::vector<std::string> arguments;
    int signalNumber;
    // Where it waits: for the pipe to be ready, or in a write larger than the room left.
    std::vector<long> calls;
  };
  const CWaitCase cases[] = {
      {{"-si", "e", "out"}, SIGTERM, {SYS_ppoll}},
      {{"-si", "d", "out"}, SIGINT, {SYS_ppoll}},
      {{"e", "in", "-so"}, SIGHUP, {SYS_ppoll, SYS_write}},
      {{"-si", "d", "-so"}, SIGUSR2, {SYS_ppoll}},
  };
  for (const CWaitCase& c : cases) {
    SCOPED_TRACE(c.arguments[1] + " " + strsignal(c.signalNumber));
    CScratchDirectory dir;
    // Larger than any pipe's buffer, so a run that writes to the standard output waits there.
    ASSERT_TRUE(dir.Write("in", MakeRandomData(4 << 20, 97)));
    CProcessOptions options;
    options.workingDirectory = dir.Path();
    std::vector<std::string> arguments = {KORVANE_BINARY};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    CChildProcess child(arguments, options);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(WaitForSystemCall(child.Pid(), c.calls)) << "the run never waited";
    child.Signal(c.signalNumber);
    const CProcessResult result = child.Finish();
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.exited) << "status " << result.exitStatus << ": " << result.standardError;
    EXPECT_EQ(result.signalNumber, c.signalNumber);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in"});
  }
}

// The input's size and change time are taken when it is opened; a file that
// grows or shrinks after that, while the encoder reads it, must fail the run
// and leave no output. The child is stopped once it has its output open, the
// input is changed, and the child goes on.
TEST(FaultChangingInput, InputThatChangesWhileReadIsAFailure) {
  const std::string data = MakeTextData(4 << 20, 93);
  enum class EChange { kGrow, kShrink, kShrinkAndGrowBack };
  struct CChangeCase {
    const char* command;
    EChange change;
    const char* what;
  };
  const CChangeCase cases[] = {
      {"e", EChange::kGrow, "growing"},
      {"e", EChange::kShrink, "shrinking"},
      {"eat", EChange::kGrow, "growing"},
      {"eat", EChange::kShrink, "shrinking"},
      // Same size at the end, other bytes in its second half: only the change time tells.
      {"e", EChange::kShrinkAndGrowBack, "cut and grown back"},
      {"eat", EChange::kShrinkAndGrowBack, "cut and grown back"},
  };
  for (const CChangeCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " of a file " + c.what);
    CScratchDirectory dir;
    ASSERT_TRUE(dir.Write("in", data));
    CProcessOptions options;
    options.workingDirectory = dir.Path();
    CChildProcess child({KORVANE_BINARY, c.command, "in", "out"}, options);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.WaitForOutputOpenIn(dir.Path()));
    ASSERT_TRUE(child.Stop());
    const std::string half = data.substr(0, data.size() / 2);
    switch (c.change) {
      case EChange::kGrow:
        ASSERT_TRUE(WriteWholeFile(dir.PathOf("in"), data + MakeRandomData(1 << 20, 94)));
        break;
      case EChange::kShrink:
        ASSERT_EQ(truncate(dir.PathOf("in").c_str(), static_cast<off_t>(half.size())), 0);
        break;
      case EChange::kShrinkAndGrowBack:
        ASSERT_EQ(truncate(dir.PathOf("in").c_str(), static_cast<off_t>(half.size())), 0);
        ASSERT_TRUE(WriteWholeFile(dir.PathOf("in"), half + MakeRandomData(data.size() - half.size(), 95)));
        break;
    }
    child.Continue();
    const CProcessResult result = child.Finish();
    ExpectFailure(result, "\nError: the input changed while it was read\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in"});
  }
}

}  // namespace
}  // namespace korvane_test
