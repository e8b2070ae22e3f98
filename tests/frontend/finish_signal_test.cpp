// Signals during the last steps of a run: while the new output gets its owner,
// mode and time, while it is linked under the output's name (no output was
// there) or under its hidden name (one was), and while it is renamed. Each step
// is held up by strace's delay injection, at its entry or once it is done; the
// test waits until the run is inside it and sends the signal then. A stop that
// arrives before the naming is a stop: the run ends by the signal and leaves
// the old output (or none). One that arrives during the naming finds the
// output complete: the run still ends by the signal, with the new output in
// place. SIGKILL leaves a hidden file only between the hidden link and the
// rename over an output that was there.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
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

// 0 for no file.
ino_t InodeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

bool StraceWorks() {
  return access(kStrace, X_OK) == 0 &&
         RunProcess({kStrace, "-qq", "-o", "/dev/null", "/bin/true"}, CProcessOptions{}).exitStatus == 0;
}

TEST(FinishSignal, AStopBeforeTheNamingDiscardsOneDuringItKeepsTheOutput) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is missing or may not trace here";
  struct CStepCase {
    const char* step;  // strace's names of the system calls held up
    std::vector<long> numbers;
    bool done;      // held up once the call is done, not at its entry
    bool existing;  // an output is there before the run
    int signalNumber;
    bool kept;        // the new output is in place afterwards
    bool hiddenLeft;  // a hidden file is left beside it
  };
  const std::vector<long> rename = {SYS_renameat, SYS_renameat2};
  const CStepCase cases[] = {
      {"fchown", {SYS_fchown}, false, true, SIGTERM, false, false},
      {"fchmod", {SYS_fchmod}, false, false, SIGINT, false, false},
      {"fchmod", {SYS_fchmod}, false, true, SIGUSR1, false, false},
      {"utimensat", {SYS_utimensat}, false, true, SIGHUP, false, false},
      {"linkat", {SYS_linkat}, false, false, SIGTERM, true, false},
      {"linkat", {SYS_linkat}, false, true, SIGTERM, true, false},
      {"renameat,renameat2", rename, false, true, SIGTERM, true, false},
      {"linkat", {SYS_linkat}, false, false, SIGKILL, false, false},
      {"linkat", {SYS_linkat}, true, false, SIGKILL, true, false},
      {"linkat", {SYS_linkat}, true, true, SIGKILL, false, true},
      {"renameat,renameat2", rename, true, true, SIGKILL, true, false},
  };
  CScratchDirectory dir;
  ASSERT_TRUE(dir.Write("in", MakeTextData(50000, 85)));
  ASSERT_EQ(dir.Run({"e", "in", "packed"}).exitStatus, 0);
  const std::string packed = dir.Read("packed");
  for (const CStepCase& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.done ? " done, " : ", ") + strsignal(c.signalNumber) +
                 (c.existing ? ", over an output" : ""));
    unlink(dir.PathOf("out").c_str());
    if (c.existing) {
      ASSERT_TRUE(dir.Write("out", kPrevious));
    }
    CProcessOptions options;
    options.workingDirectory = dir.Path();
    const std::string inject =
        std::string("inject=") + c.step + (c.done ? ":delay_exit=" : ":delay_enter=") + kDelayMicroseconds;
    const size_t namesBefore = dir.Names().size();
    const ino_t outBefore = InodeOf(dir.PathOf("out"));
    CChildProcess child({kStrace, "-qq", "-o", "/dev/null", "-e", inject, KORVANE_BINARY, "e", "in", "out"}, options);
    ASSERT_TRUE(child.Started());
    const pid_t tracee = WaitForChildRunning(child.Pid(), KORVANE_BINARY);
    ASSERT_GT(tracee, 0);
    ASSERT_TRUE(WaitForSystemCall(tracee, c.numbers)) << "the run never reached " << c.step;
    // The tracer stops the call at its entry too: one held up once done is
    // seen done by what it did.
    if (c.done) {
      ASSERT_TRUE(WaitUntil([&] {
        return c.numbers == rename ? InodeOf(dir.PathOf("out")) != outBefore : dir.Names().size() > namesBefore;
      })) << c.step << " did nothing";
    }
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
    const std::vector<std::string> hidden = PartialOutputFiles(dir.Path());
    EXPECT_EQ(hidden.size(), c.hiddenLeft ? 1u : 0u);
    for (const std::string& name : hidden) {
      EXPECT_EQ(name.rfind(".out.korvane-partial-", 0), 0u) << name;
      unlink(dir.PathOf(name).c_str());
    }
    EXPECT_EQ(dir.Names().size(), c.existing || c.kept ? 3u : 2u);
  }
}

// An output that another run made while this one was about to link its new
// file under the name is replaced as one that was there: the run succeeds, the
// name holds its complete stream, and no hidden file is left.
TEST(FinishSignal, AnOutputMadeMeanwhileIsReplaced) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is missing or may not trace here";
  CScratchDirectory dir;
  ASSERT_TRUE(dir.Write("in", MakeTextData(50000, 86)));
  ASSERT_EQ(dir.Run({"e", "in", "packed"}).exitStatus, 0);
  CProcessOptions options;
  options.workingDirectory = dir.Path();
  // This run ends by exit, where the leak checker of a sanitized build runs, and it cannot under a tracer.
  const char* sanitizerOptions = getenv("ASAN_OPTIONS");
  options.environment = {std::string("ASAN_OPTIONS=") + (sanitizerOptions ? sanitizerOptions : "") + ":detect_leaks=0"};
  const std::string inject = std::string("inject=linkat:delay_enter=") + kDelayMicroseconds + ":when=1";
  CChildProcess child({kStrace, "-qq", "-o", "/dev/null", "-e", inject, KORVANE_BINARY, "e", "in", "out"}, options);
  ASSERT_TRUE(child.Started());
  const pid_t tracee = WaitForChildRunning(child.Pid(), KORVANE_BINARY);
  ASSERT_GT(tracee, 0);
  ASSERT_TRUE(WaitForSystemCall(tracee, {SYS_linkat})) << "the run never reached linkat";
  ASSERT_TRUE(dir.Write("out", kPrevious));
  const CProcessResult result = child.Finish();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_TRUE(dir.Read("out") == dir.Read("packed"));
  EXPECT_EQ(PartialOutputFiles(dir.Path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvane_test
