// Outputs that fail: a full device as the output file or as the standard output,
// a file size limit that stops the output part way (a disk filling up), and a
// standard output pipe whose reader has gone. Every command must end with status
// 1 and its own message, never status 0 and never by a signal; its inputs stay
// as they were and no temporary file remains.
#include <gtest/gtest.h>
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
    {"e to /dev/full", {"e", "plain", "/dev/full"}, "", "Write error"},
    {"d to /dev/full", {"d", "packed", "/dev/full"}, "", "Decoder error"},
    {"d of a transformed stream to /dev/full", {"d", "transformed", "/dev/full"}, "", "Decoder error"},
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
    files.ExpectInputsIntactAndNoTempFiles();
  }
}

TEST(FaultOutput, FullDeviceEndsEveryCommandWithItsMessage) {
  RunOutputFaults(std::begin(kFullDevice), std::end(kFullDevice));
}

// The temporary file of `eat` lies next to the output, here in /dev, which only
// root may write to; anybody else meets the failure one step earlier.
TEST(FaultOutput, EatToFullDeviceLeavesNoTemporaryFileInDev) {
  const bool devWritable = access("/dev", W_OK) == 0;
  const char* message =
      devWritable ? "Write error" : "\nError: can not open output temp file for address transform\n";
  const COutputFault eat = {"eat to /dev/full", {"eat", "plain", "/dev/full"}, "", message};
  RunOutputFaults(&eat, &eat + 1);
  EXPECT_EQ(KorvaneTempFiles("/dev"), std::vector<std::string>{});
}

TEST(FaultOutput, PipeWithoutReaderEndsEveryCommandWithItsMessage) {
  RunOutputFaults(std::begin(kPipeWithoutReader), std::end(kPipeWithoutReader));
}

// A file size limit lets the first 64 KiB through and then fails every write
// with EFBIG, as a disk that fills up during the run. The input is random, so the
// compressed output is larger than the limit as well.
TEST(FaultOutput, OutputThatStopsGrowingPartWayIsAFailure) {
  struct CGrowthFault {
    const char* what;
    std::vector<std::string> arguments;
    const char* message;
  };
  const CGrowthFault cases[] = {
      {"e", {"e", "random", "out"}, "\nEncoder error = 1B\n"},
      {"eat", {"eat", "random", "out"}, "\nError: output temp file write error for address transform\n"},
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
    files.ExpectInputsIntactAndNoTempFiles();
    EXPECT_EQ(files.Dir().Read("random"), random);
  }
}

}  // namespace
}  // namespace korvane_test
