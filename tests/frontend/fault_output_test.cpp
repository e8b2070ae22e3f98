// Outputs that fail: a full device as the output file (through a link in the
// scratch directory, so nothing can land in the real /dev) or as the standard output,
// a file size limit that stops the output part way (a disk filling up), and a
// standard output pipe whose reader has gone. Every command must end with status
// 1 and its own message, never status 0 and never by a signal; its inputs stay
// as they were and no partial new file remains.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fault_support.h"

namespace korvane_test {
namespace {

struct COutputFault {
  const char* what;
  std::vector<std::string> arguments;
  const char* setup;  // shell setup for the standard output; empty: the runner's pipe
  const char* message;
};

const COutputFault kFullDevice[] = {
    {"e to /dev/full", {"e", "plain", "full"}, "", "Write error"},
    {"eat to /dev/full", {"eat", "plain", "full"}, "", "Write error"},
    {"d to /dev/full", {"d", "packed", "full"}, "", "Decoder error"},
    {"d of a transformed stream to /dev/full", {"d", "transformed", "full"}, "", "Decoder error"},
    {"e -so on /dev/full", {"e", "plain", "-so"}, kOutputToFullDevice, "Write error"},
    {"eat -so on /dev/full", {"eat", "plain", "-so"}, kOutputToFullDevice, "Write error"},
    {"d -so on /dev/full", {"d", "packed", "-so"}, kOutputToFullDevice, "Decoder error"},
    {"e -f86 on /dev/full", {"e", "plain", "-sof86"}, kOutputToFullDevice, "\nError: Can not write\n"},
    {"d -f86 on /dev/full", {"d", "container", "-sof86"}, kOutputToFullDevice, "\nError: Can not write\n"},
};

const COutputFault kPipeWithoutReader[] = {
    {"e -so", {"e", "plain", "-so"}, kOutputToPipeWithoutReader, "Write error"},
    {"eat -so", {"eat", "plain", "-so"}, kOutputToPipeWithoutReader, "Write error"},
    {"d -so", {"d", "packed", "-so"}, kOutputToPipeWithoutReader, "Decoder error"},
    {"d -so of a transformed stream", {"d", "transformed", "-so"}, kOutputToPipeWithoutReader, "Decoder error"},
    {"e -f86", {"e", "plain", "-sof86"}, kOutputToPipeWithoutReader, "\nError: Can not write\n"},
    {"d -f86", {"d", "container", "-sof86"}, kOutputToPipeWithoutReader, "\nError: Can not write\n"},
};

void RunOutputFaults(const COutputFault* begin, const COutputFault* end) {
  CFaultFiles files;
  ASSERT_TRUE(files.Ready());
  for (const COutputFault* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->what);
    const CProcessResult result = RunAfterShellSetup(files.Dir(), c->setup, c->arguments);
    ExpectFailure(result, c->message);
    files.ExpectInputsIntactAndNoPartialFiles();
  }
}

TEST(FaultOutput, FullDeviceEndsEveryCommandWithItsMessage) {
  RunOutputFaults(std::begin(kFullDevice), std::end(kFullDevice));
}

TEST(FaultOutput, PipeWithoutReaderEndsEveryCommandWithItsMessage) {
  RunOutputFaults(std::begin(kPipeWithoutReader), std::end(kPipeWithoutReader));
}

// A file size limit lets the first 64 KiB through and then fails every write
// with EFBIG, as a disk that fills up during the run; SIGXFSZ keeps its default
// action, as under a shell's ulimit -f. The input is random, so the
// compressed output is larger than the limit as well.
TEST(FaultOutput, OutputThatStopsGrowingPartWayIsAFailure) {
  struct CGrowthFault {
    const char* what;
    std::vector<std::string> arguments;
    const char* message;
  };
  const CGrowthFault cases[] = {
      {"e", {"e", "random", "out"}, "\nEncoder error = 1B\n"},
      {"eat", {"eat", "random", "out"}, "\nEncoder error = 1B\n"},
      {"d", {"d", "packed", "out"}, "Decoder error"},
      {"d of a transformed stream", {"d", "transformed", "out"}, "Decoder error"},
      {"e -f86", {"e", "random", "-sof86"}, "\nError: Can not write\n"},
  };
  CFaultFiles files(1 << 20);
  ASSERT_TRUE(files.Ready());
  const std::string random = MakeRandomData(1 << 20, 78);
  ASSERT_TRUE(files.Dir().Write("random", random));
  for (const CGrowthFault& c : cases) {
    SCOPED_TRACE(c.what);
    CProcessOptions options;
    options.fileSizeLimit = 64 * 1024;
    const bool toStdout = c.arguments.back() == "-sof86";
    const CProcessResult result =
        RunAfterShellSetup(files.Dir(), toStdout ? "exec >out;" : "", c.arguments, options);
    ExpectFailure(result, c.message);
    files.ExpectInputsIntactAndNoPartialFiles();
    EXPECT_EQ(files.Dir().Read("random"), random);
  }
}

// A file system that reports a failed write only when the file is closed: the
// preloaded shim fails the close of "out" with EIO after it really closed it.
TEST(FaultOutput, FailedCloseOfTheOutputIsAWriteError) {
  struct CCloseCase {
    const char* what;
    std::vector<std::string> arguments;
    const char* setup;
  };
  const CCloseCase cases[] = {
      {"e", {"e", "plain", "out"}, ""},
      {"eat", {"eat", "plain", "out"}, ""},
      {"d", {"d", "packed", "out"}, ""},
      {"d of a transformed stream", {"d", "transformed", "out"}, ""},
      {"e -f86", {"e", "plain", "-sof86"}, "exec >out;"},
      {"e -so", {"e", "plain", "-so"}, "exec >out;"},
      {"d -so", {"d", "packed", "-so"}, "exec >out;"},
  };
  CFaultFiles files;
  ASSERT_TRUE(files.Ready());
  // LD_PRELOAD splits its list at spaces, and the build may lie below a path
  // with one; the shim is preloaded from a copy under /tmp.
  const CScratchDirectory shimDirectory("/tmp");
  const std::string shim = shimDirectory.PathOf("close_failure_shim.so");
  ASSERT_TRUE(WriteWholeFile(shim, ReadWholeFile(KORVANE_CLOSE_FAILURE_SHIM)));
  const char* sanitizerOptions = getenv("ASAN_OPTIONS");
  for (const CCloseCase& c : cases) {
    SCOPED_TRACE(c.what);
    CProcessOptions options;
    options.environment = {"LD_PRELOAD=" + shim,
                           "KORVANE_TEST_FAILING_CLOSE=" + files.Dir().PathOf("out"),
                           // The sanitizer runtime wants to be loaded first; the shim comes before it here.
                           std::string("ASAN_OPTIONS=") + (sanitizerOptions ? sanitizerOptions : "") +
                               ":verify_asan_link_order=0"};
    const CProcessResult result = RunAfterShellSetup(files.Dir(), c.setup, c.arguments, options);
    ExpectFailure(result, "Write error");
    files.ExpectInputsIntactAndNoPartialFiles();
  }
}

// Compressed data on a terminal is of no use to anyone and can upset it;
// decompressed data may well be read there.
TEST(FaultOutput, CompressedDataIsNotWrittenToATerminal) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string device = ptsname(terminal);
  CFaultFiles files(100);  // little enough for the terminal's buffer, which nobody reads
  ASSERT_TRUE(files.Ready());
  const std::string toTerminal = "exec >" + device + ";";
  for (const char* command : {"e", "eat"}) {
    SCOPED_TRACE(command);
    const CProcessResult result = RunAfterShellSetup(files.Dir(), toTerminal, {command, "plain", "-so"});
    ExpectFailure(result, "\nError: compressed data is not written to a terminal\n");
    char byte;
    EXPECT_LT(read(terminal, &byte, 1), 0) << "something reached the terminal";
  }
  const CProcessResult decompressed = RunAfterShellSetup(files.Dir(), toTerminal, {"d", "packed", "-so"});
  EXPECT_EQ(decompressed.exitStatus, 0) << decompressed.standardError;
  close(terminal);
  files.ExpectInputsIntactAndNoPartialFiles();
}

// An output is replaced by a new file beside it: a writable output in a
// directory nobody may write to is refused as an output that cannot be opened,
// before any coding, and stays as it was.
TEST(FaultOutput, WritableOutputInAReadOnlyDirectoryIsRefusedUntouched) {
  const bool root = geteuid() == 0;
  if (root && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root and setpriv is missing";
  CFaultFiles files;
  ASSERT_TRUE(files.Ready());
  const CScratchDirectory& dir = files.Dir();
  ASSERT_EQ(mkdir(dir.PathOf("ro").c_str(), 0755), 0);
  ASSERT_TRUE(dir.Write("ro/out", "previous output"));
  ASSERT_EQ(chmod(dir.PathOf("ro/out").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.PathOf("ro").c_str(), 0555), 0);
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  for (const char* name : {"plain", "packed", "transformed"}) ASSERT_EQ(chmod(dir.PathOf(name).c_str(), 0644), 0);
  const std::vector<std::vector<std::string>> runs = {
      {"e", "plain", "ro/out"}, {"eat", "plain", "ro/out"}, {"d", "transformed", "ro/out"}};
  for (const std::vector<std::string>& run : runs) {
    SCOPED_TRACE(run[0] + " " + run[1]);
    std::vector<std::string> command;
    if (root) command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    command.push_back(KORVANE_BINARY);
    command.insert(command.end(), run.begin(), run.end());
    CProcessOptions options;
    options.workingDirectory = dir.Path();
    const CProcessResult result = RunProcess(command, options);
    ExpectFailure(result, "\nError: can not open output file ro/out\n");
    EXPECT_EQ(ListDirectory(dir.PathOf("ro")), std::vector<std::string>{"out"});
    EXPECT_EQ(dir.Read("ro/out"), "previous output");
  }
  ASSERT_EQ(chmod(dir.PathOf("ro").c_str(), 0755), 0);
}

}  // namespace
}  // namespace korvane_test
