// The fault tables of the executable for -mt, where the coding runs on a pool
// of threads: signals at each phase of a run (while the groups are read, while
// the pool builds and parses, while the serial stage writes), memory that does not fit one
// thread, outputs that fail at the header and part way, and an input that
// changes while it is read. Each ends as the one-stream coding does: by the
// signal, or with status 1 and its message; inputs unchanged, an existing output
// as it was, no file left over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fault_support.h"

namespace korvane_test {
namespace {

// The input of a grouped run comes through a pipe, which tells no size, so it is
// coded in groups whatever its size (a regular file as the standard input gives
// its size, and a small one is then one stream). Last in a command line.
const char kFromIn[] = "cat in |";

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t written = write(fd, data.data() + done, data.size() - done);
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

// The phases are set by what the test has fed the run through a FIFO, at the
// groups of an input of unknown size (a dictionary long).
struct CSignalPhase {
  const char* what;
  std::string fed;    // the input written to the FIFO before the signal
  off_t outputFirst;  // the new output's size before the signal
};

TEST(GroupedFault, SignalsAtEveryPhaseEndTheRunAndLeaveNoOutput) {
  CScratchDirectory work;
  CScratchDirectory outputs;
  ASSERT_EQ(mkfifo(work.PathOf("in").c_str(), 0600), 0);
  // Zeros code fast; the random bytes after them make more output than the
  // encoder's output buffer holds, so that it reaches the file.
  const std::string start = std::string(30 << 20, '\0') + MakeRandomData(2 << 20, 51);
  const CSignalPhase phases[] = {
      {"while the first group is read", "", 0},
      {"while the pool builds and parses", start + std::string(8 << 20, '\0'), 0},
      // Far more than the groups in flight (a few MiB on four threads): the
      // reading waits, and the serial stage codes the first.
      {"while the serial stage writes", start + std::string(136 << 20, '\0'), (1 << 20) + 13},
  };
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL, SIGUSR1};
  bool existing = false;
  for (const CSignalPhase& phase : phases) {
    for (const int signalNumber : signals) {
      existing = !existing;
      SCOPED_TRACE(std::string(phase.what) + ", " + strsignal(signalNumber) + (existing ? " over an output" : ""));
      const std::string output = outputs.PathOf("out");
      unlink(output.c_str());
      if (existing) ASSERT_TRUE(WriteWholeFile(output, "previous output"));
      CProcessOptions options;
      options.workingDirectory = work.Path();
      CChildProcess child({"/bin/sh", "-c", "exec <in; exec \"$0\" \"$@\"", KORVANE_BINARY, "e",
                           "-simt4", output},
                          options);
      ASSERT_TRUE(child.Started());
      const int feed = open(work.PathOf("in").c_str(), O_WRONLY);
      ASSERT_GE(feed, 0);
      EXPECT_TRUE(WriteAll(feed, phase.fed));
      const bool ready = child.WaitForOutputOpenIn(outputs.Path(), phase.outputFirst);
      EXPECT_TRUE(ready) << "the output was not opened or did not grow";
      ASSERT_TRUE(child.Stop()) << "the run ended before it could be stopped";
      child.Signal(signalNumber);
      child.Continue();
      // A run that ignored the signal would meet the end of its input and finish.
      close(feed);
      const CProcessResult result = child.Finish();
      EXPECT_FALSE(result.timedOut);
      EXPECT_FALSE(result.exited) << "status " << result.exitStatus << ": " << result.standardError;
      EXPECT_EQ(result.signalNumber, signalNumber);
      EXPECT_EQ(ListDirectory(outputs.Path()), existing ? std::vector<std::string>{"out"} : std::vector<std::string>{});
      if (existing) EXPECT_EQ(ReadWholeFile(output), "previous output");
      EXPECT_EQ(ListDirectory(work.Path()), std::vector<std::string>{"in"});
    }
  }
}

struct CGroupedFault {
  const char* what;
  std::vector<std::string> arguments;
  std::string setup;
  std::string message;
  CProcessOptions options;
};

void RunFaults(CFaultFiles& files, const std::vector<CGroupedFault>& cases) {
  for (const CGroupedFault& c : cases) {
    SCOPED_TRACE(c.what);
    const CProcessResult result = RunAfterShellSetup(files.Dir(), c.setup, c.arguments, c.options);
    ExpectFailure(result, c.message);
    files.ExpectInputsIntactAndNoPartialFiles();
  }
}

TEST(GroupedFault, OutputsThatFailEndTheRunWithTheirMessage) {
  CFaultFiles files(1 << 20);
  ASSERT_TRUE(files.Ready());
  ASSERT_TRUE(files.Dir().Write("in", MakeRandomData(3 << 20, 52)));
  CProcessOptions sizeLimit;
  sizeLimit.fileSizeLimit = 64 * 1024;
  RunFaults(files,
            {
                {"to /dev/full", {"e", "-simt3", "full"}, kFromIn, "Write error\nkorvane: full: No space left on device\n", {}},
                {"-so on /dev/full", {"e", "-simt3", "-so"}, std::string(kOutputToFullDevice) + kFromIn,
                 "Write error\nkorvane: (stdout): No space left on device\n", {}},
                {"-so into a pipe without reader", {"e", "-simt3", "-so"},
                 std::string(kOutputToPipeWithoutReader) + kFromIn, "Write error\nkorvane: (stdout): Broken pipe\n", {}},
                // Random data at a 256 KiB dictionary: groups of 1 MiB, the limit met by the serial stage.
                {"an output that stops growing", {"e", "-sid18", "-somt3"}, std::string("exec >out;") + kFromIn,
                 "\nEncoder error = 1B\nkorvane: (stdout): File too large\n", sizeLimit},
            });
  EXPECT_FALSE(files.Dir().Exists("out") && files.Dir().Read("out").size() > 64 * 1024);
}

TEST(GroupedFault, MemoryForOneThreadIsRefusedBeforeTheOutputGetsAByte) {
  if (!kAddressSpaceLimitWorks) GTEST_SKIP() << "address-space limits do not work under a sanitizer";
  CFaultFiles files(1 << 20);
  ASSERT_TRUE(files.Ready());
  ASSERT_TRUE(files.Dir().Write("in", files.Plain()));
  ASSERT_TRUE(files.Dir().Write("out", "previous output"));
  CProcessOptions starved;
  // Below what one thread takes at a 16 MiB dictionary, above what the program takes to start.
  starved.addressSpaceLimit = 256u << 20;
  const std::string message = "\nError: Can not allocate memory\n";
  RunFaults(files, {
                       {"named output", {"e", "-sid24", "-somt4"}, std::string("exec >>out;") + kFromIn, message, starved},
                       {"an existing output", {"e", "-sid24", "-mt4", "out"}, kFromIn, message, starved},
                   });
  // The standard output was the existing file, opened for appending: not a byte was added.
  EXPECT_EQ(files.Dir().Read("out"), "previous output");
}

// The input is stopped being read part way, changed, and the run goes on.
TEST(GroupedFault, AnInputThatChangesWhileReadIsAFailure) {
  const std::string data = MakeTextData(12 << 20, 53);
  for (const bool grow : {true, false}) {
    SCOPED_TRACE(grow ? "growing" : "shrinking");
    CScratchDirectory dir;
    ASSERT_TRUE(dir.Write("in", data));
    CProcessOptions options;
    options.workingDirectory = dir.Path();
    // A known size of 12 MiB at the default dictionary: two groups.
    CChildProcess child({"/bin/sh", "-c", "exec >out; exec \"$0\" \"$@\"", KORVANE_BINARY, "e", "in", "-somt2"},
                        options);
    ASSERT_TRUE(child.Started());
    // The header is written once the input is open and its size taken.
    ASSERT_TRUE(child.WaitForOutputOpenIn(dir.Path(), 13));
    ASSERT_TRUE(child.Stop());
    if (grow) {
      ASSERT_TRUE(WriteWholeFile(dir.PathOf("in"), data + MakeRandomData(1 << 20, 54)));
    } else {
      ASSERT_EQ(truncate(dir.PathOf("in").c_str(), static_cast<off_t>(data.size() / 2)), 0);
    }
    child.Continue();
    ExpectFailure(child.Finish(), "\nError: the input changed while it was read\n");
  }
}

}  // namespace
}  // namespace korvane_test
