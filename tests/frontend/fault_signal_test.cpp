// Signals that end a run part way: SIGINT, SIGTERM, SIGHUP, SIGKILL and signals
// the program never handles, during e, eat and the d of a transformed stream.
// The child is stopped with SIGSTOP once its output exists, the signal is sent,
// and only then is the child let go on, so the signal always lands in the
// middle of the run. The run must never report success, the input stays as it
// was, and no temporary file is left anywhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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

TEST(FaultSignal, InterruptedRunLeavesNoTemporaryFile) {
  CScratchDirectory work;
  CScratchDirectory outputs;
  ASSERT_TRUE(work.Write("in", ""));
  ASSERT_EQ(truncate(work.PathOf("in").c_str(), kInputSize), 0);
  ASSERT_EQ(work.Run({"eat", "in", "packed"}).exitStatus, 0);
  const std::string packed = work.Read("packed");
  for (const CSignalCase& c : kCases) {
    SCOPED_TRACE(std::string(c.command) + " " + strsignal(c.signalNumber));
    const std::string input = std::string(c.command) == "d" ? "packed" : "in";
    const std::string output = outputs.PathOf("out");
    unlink(output.c_str());
    CProcessOptions options;
    options.workingDirectory = work.Path();
    CChildProcess child({KORVANE_BINARY, c.command, input, output}, options);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(WaitForPath(output)) << "no output appeared";
    ASSERT_TRUE(child.Stop()) << "the run ended before it could be stopped";
    child.Signal(c.signalNumber);
    child.Continue();
    const CProcessResult result = child.Finish();
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.exited) << "status " << result.exitStatus << ": " << result.standardError;
    EXPECT_EQ(result.signalNumber, c.signalNumber);
    EXPECT_EQ(KorvaneTempFiles(outputs.Path()), std::vector<std::string>{});
    EXPECT_EQ(KorvaneTempFiles(work.Path()), std::vector<std::string>{});
    EXPECT_EQ(work.Read("packed"), packed);
    struct stat info;
    ASSERT_EQ(stat(work.PathOf("in").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, kInputSize);
    EXPECT_EQ(info.st_blocks, 0) << "the sparse input was written to";
  }
}

// The stored length is taken when the input is opened; a file that grows or
// shrinks after that, while the encoder reads it, must fail the run. The child
// is stopped once its output exists (the length is stored by then), the input
// is changed, and the child goes on.
TEST(FaultChangingInput, InputThatChangesWhileReadIsAFailure) {
  const std::string data = MakeTextData(4 << 20, 93);
  struct CChangeCase {
    const char* command;
    bool grow;
  };
  const CChangeCase cases[] = {{"e", true}, {"e", false}, {"eat", true}, {"eat", false}};
  for (const CChangeCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.grow ? " of a growing file" : " of a shrinking file"));
    CScratchDirectory dir;
    ASSERT_TRUE(dir.Write("in", data));
    CProcessOptions options;
    options.workingDirectory = dir.Path();
    CChildProcess child({KORVANE_BINARY, c.command, "in", "out"}, options);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(WaitForPath(dir.PathOf("out")));
    ASSERT_TRUE(child.Stop());
    if (c.grow) {
      ASSERT_TRUE(WriteWholeFile(dir.PathOf("in"), data + MakeRandomData(1 << 20, 94)));
    } else {
      ASSERT_EQ(truncate(dir.PathOf("in").c_str(), static_cast<off_t>(data.size() / 2)), 0);
    }
    child.Continue();
    const CProcessResult result = child.Finish();
    ExpectFailure(result, "\nError: the input changed while it was read\n");
  }
}

}  // namespace
}  // namespace korvane_test
