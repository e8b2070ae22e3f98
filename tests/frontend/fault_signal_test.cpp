// SIGINT, SIGTERM and SIGHUP while a temporary file exists: during the transform pass and
// the compression of `eat`, and during the pass that undoes the transform after
// `d`. The run must end without reporting success, and neither the directory of
// the output nor the working directory may keep a temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fault_support.h"

namespace korvane_test {
namespace {

// Zeros compress fast, so a large input stays quick to prepare while each pass
// over it still takes long enough to be interrupted.
constexpr off_t kInputSize = 128 << 20;

struct CSignalCase {
  const char* what;
  const char* command;  // "eat" (of "in") or "d" (of "packed", a transformed stream)
  int signalNumber;
  int delayMilliseconds;  // after the temporary file appears
};

const CSignalCase kCases[] = {
    {"SIGINT as the eat pass starts", "eat", SIGINT, 0},
    {"SIGTERM as the eat pass starts", "eat", SIGTERM, 0},
    {"SIGINT during the compression of eat", "eat", SIGINT, 1000},
    {"SIGTERM during the compression of eat", "eat", SIGTERM, 1000},
    {"SIGINT during the pass after d", "d", SIGINT, 0},
    {"SIGTERM during the pass after d", "d", SIGTERM, 0},
    {"SIGHUP during the compression of eat", "eat", SIGHUP, 1000},
    {"SIGHUP during the pass after d", "d", SIGHUP, 0},
};

TEST(FaultSignal, InterruptedRunLeavesNoTemporaryFile) {
  CScratchDirectory work;
  CScratchDirectory outputs;
  ASSERT_TRUE(work.Write("in", ""));
  ASSERT_EQ(truncate(work.PathOf("in").c_str(), kInputSize), 0);
  ASSERT_EQ(work.Run({"eat", "in", "packed"}).exitStatus, 0);
  const std::string packed = work.Read("packed");
  for (const CSignalCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string input = std::string(c.command) == "eat" ? "in" : "packed";
    CProcessOptions options;
    options.workingDirectory = work.Path();
    CChildProcess child({KORVANE_BINARY, c.command, input, outputs.PathOf("out")}, options);
    ASSERT_TRUE(child.Started());
    // The temporary file lies next to the output; the test watches for it without pause.
    bool seen = false;
    const double deadline = MonotonicSeconds() + 120;
    while (!seen && MonotonicSeconds() < deadline) seen = !KorvaneTempFiles(outputs.Path()).empty();
    ASSERT_TRUE(seen) << "no temporary file appeared";
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMilliseconds));
    child.Signal(c.signalNumber);
    const CProcessResult result = child.Finish();
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.exited && result.exitStatus == 0) << "an interrupted run reported success";
    EXPECT_EQ(KorvaneTempFiles(outputs.Path()), std::vector<std::string>{});
    EXPECT_EQ(KorvaneTempFiles(work.Path()), std::vector<std::string>{});
    EXPECT_EQ(work.Read("packed"), packed);
    struct stat info;
    ASSERT_EQ(stat(work.PathOf("in").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, kInputSize);
    EXPECT_EQ(info.st_blocks, 0) << "the sparse input was written to";
  }
}

}  // namespace
}  // namespace korvane_test
