// Signals during the last steps of a run: while the new output gets its owner,
// mode and time, while it is linked under its hidden name, and while it is
// renamed. Each step is held up by strace's delay injection, the test waits
// until the run is inside it and sends the signal then. A stop that arrives
// before the rename is a stop: the run ends by the signal and leaves the old
// output (or none). One that arrives during the rename finds the output
// complete: the run still ends by the signal, with the new output in place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fault_support.h"

namespace korvane_test {
namespace {

const std::string kPrevious = "previous output";
const char kStrace[] = "/usr/bin/strace";
// How long the step is held up: the window in which the test sees it and signals.
const char kDelayMicroseconds[] = "3000000";

bool StraceWorks() {
  return access(kStrace, X_OK) == 0 &&
         RunProcess({kStrace, "-qq", "-o", "/dev/null", "/bin/true"}, CProcessOptions{}).exitStatus == 0;
}

TEST(FinishSignal, AStopBeforeTheRenameDiscardsOneDuringItKeepsTheOutput) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is missing or may not trace here";
  struct CStepCase {
    const char* step;  // strace's names of the system calls held up
    std::vector<long> numbers;
    bool existing;  // an output is there before the run
    int signalNumber;
    bool kept;  // the new output is in place afterwards
  };
  const CStepCase cases[] = {
      {"fchown", {SYS_fchown}, true, SIGTERM, false},
      {"fchmod", {SYS_fchmod}, false, SIGINT, false},
      {"fchmod", {SYS_fchmod}, true, SIGUSR1, false},
      {"utimensat", {SYS_utimensat}, true, SIGHUP, false},
      {"linkat", {SYS_linkat}, false, SIGTERM, false},
      {"renameat,renameat2", {SYS_renameat, SYS_renameat2}, true, SIGTERM, true},
  };
  CScratchDirectory dir;
  ASSERT_TRUE(dir.Write("in", MakeTextData(50000, 85)));
  ASSERT_EQ(dir.Run({"e", "in", "packed"}).exitStatus, 0);
  const std::string packed = dir.Read("packed");
  for (const CStepCase& c : cases) {
    SCOPED_TRACE(std::string(c.step) + ", " + strsignal(c.signalNumber) + (c.existing ? ", over an output" : ""));
    unlink(dir.PathOf("out").c_str());
    if (c.existing) {
      ASSERT_TRUE(dir.Write("out", kPrevious));
    }
    CProcessOptions options;
    options.workingDirectory = dir.Path();
    const std::string inject = std::string("inject=") + c.step + ":delay_enter=" + kDelayMicroseconds;
    CChildProcess child({kStrace, "-qq", "-o", "/dev/null", "-e", inject, KORVANE_BINARY, "e", "in", "out"}, options);
    ASSERT_TRUE(child.Started());
    const pid_t tracee = WaitForChildRunning(child.Pid(), KORVANE_BINARY);
    ASSERT_GT(tracee, 0);
    ASSERT_TRUE(WaitForSystemCall(tracee, c.numbers)) << "the run never reached " << c.step;
    kill(tracee, c.signalNumber);
    const CProcessResult result = child.Finish();
    EXPECT_FALSE(result.exited) << "status " << result.exitStatus << ": " << result.standardError;
    EXPECT_EQ(result.signalNumber, c.signalNumber);
    if (c.kept) {
      EXPECT_TRUE(dir.Read("out") == packed) << "the renamed output is not the complete stream";
    } else if (c.existing) {
      EXPECT_EQ(dir.Read("out"), kPrevious);
    } else {
      EXPECT_FALSE(dir.Exists("out"));
    }
    EXPECT_EQ(PartialOutputFiles(dir.Path()), std::vector<std::string>{});
    EXPECT_EQ(dir.Names().size(), c.existing || c.kept ? 3u : 2u);
  }
}

}  // namespace
}  // namespace korvane_test
