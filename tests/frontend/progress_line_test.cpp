// The progress line of long commands: shown on a terminal (a pseudo-terminal),
// erased at the end, and never printed when the standard error stream is not a
// terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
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

TEST(ProgressLine, NotShownOnATerminalForSmallInputs) {
  CScratchDirectory dir;
  ASSERT_TRUE(dir.Write("in", MakeTextData(1u << 20, 7)));
  const CProcessResult result = RunOnTerminal(dir, "e in out");
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput, "");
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

// A pseudo-terminal in raw mode (no line-ending translation) whose slave end a
// child can take as its standard error; the test holds the slave open as well,
// so what the child wrote stays readable from the master after it ended.
class CTerminal {
 public:
  CTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slaveName_ = ptsname(master_);
    slave_ = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    termios mode;
    if (slave_ < 0 || tcgetattr(slave_, &mode) != 0) return;
    cfmakeraw(&mode);
    ready_ = tcsetattr(slave_, TCSANOW, &mode) == 0 && fcntl(master_, F_SETFL, O_NONBLOCK) == 0;
  }
  ~CTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  CTerminal(const CTerminal&) = delete;
  CTerminal& operator=(const CTerminal&) = delete;

  bool Ready() const { return ready_; }
  const std::string& SlaveName() const { return slaveName_; }

  // Everything written to the slave so far.
  std::string Screen() const {
    std::string screen;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0) screen.append(buffer, static_cast<size_t>(n));
    return screen;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
  bool ready_ = false;
};

// The child is stopped once its output exists and held past the redraw
// interval, so its next read or write after SIGCONT draws the line, and the
// decoding of the cut stream fails after that draw.
// The line is redrawn at most every 250 ms (kRedrawInterval in progress_line.cpp).
// A test holds a child that cannot move on (stopped, or blocked on a full pipe)
// for longer than that, so the child's next step draws the line however fast the
// machine is.
void HoldPastTheRedrawInterval() {
  const double start = MonotonicSeconds();
  const timespec pause = {0, 10 * 1000 * 1000};
  while (MonotonicSeconds() - start < 0.5) nanosleep(&pause, nullptr);
}

// The output is a FIFO the test does not read at first: the child soon waits in
// its write, the test holds it there past the redraw interval, and the write
// that then completes draws the line.
TEST(ProgressLine, ShownOnATerminalForLargeInputsAndErasedAtTheEnd) {
  for (const char* command : {"e", "eat"}) {
    SCOPED_TRACE(command);
    CScratchDirectory dir;
    const std::string input = MakeRandomData(9u << 20, 7);
    ASSERT_TRUE(dir.Write("in", input));
    const std::string fifo = dir.PathOf("out");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int pipeCapacity = fcntl(reader, F_GETPIPE_SZ);
    ASSERT_GT(pipeCapacity, 0);
    CTerminal terminal;
    ASSERT_TRUE(terminal.Ready());
    CProcessOptions options;
    options.workingDirectory = dir.Path();
    CChildProcess child({"/bin/sh", "-c", "exec 2>\"$1\"; shift; exec \"$0\" \"$@\"", KORVANE_BINARY,
                         terminal.SlaveName(), command, "in", "out"},
                        options);
    ASSERT_TRUE(child.Started());
    // More than the header in the pipe: the data are flowing through the
    // counting streams, and the child cannot get past the pipe's capacity.
    const timespec pause = {0, 1000 * 1000};
    pollfd readable = {reader, POLLIN, 0};
    int pending = 0;
    while (ioctl(reader, FIONREAD, &pending) == 0 && pending <= pipeCapacity / 2) {
      ASSERT_GE(poll(&readable, 1, 0), 0);
      ASSERT_EQ(readable.revents & POLLHUP, 0) << "the run closed its output early";
      nanosleep(&pause, nullptr);
    }
    HoldPastTheRedrawInterval();
    std::string packed;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n == 0) break;
      if (n > 0) {
        packed.append(buffer, static_cast<size_t>(n));
      } else {
        ASSERT_EQ(errno, EAGAIN);
        poll(&readable, 1, -1);
      }
    }
    close(reader);
    const CProcessResult result = child.Finish();
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_GT(packed.size(), 13u);
    const std::string screen = terminal.Screen();
    ASSERT_NE(screen.find("MiB/s"), std::string::npos) << "no progress line was drawn: " << screen;
    EXPECT_NE(screen.find(" %"), std::string::npos);
    // The last thing on the terminal is the erasure of the line.
    ASSERT_GE(screen.size(), sizeof(kErase) - 1);
    EXPECT_EQ(screen.substr(screen.size() - (sizeof(kErase) - 1)), kErase);
    EXPECT_EQ(screen.find('\n'), std::string::npos) << "the line must update in place";
  }
}

TEST(ProgressLine, ErasedBeforeAnErrorMessage) {
  CScratchDirectory dir;
  const std::string input = MakeRandomData(9u << 20, 3);
  ASSERT_TRUE(dir.Write("in", input));
  ASSERT_EQ(dir.Run({"e", "in", "packed"}).exitStatus, 0);
  // Cut the stream past 8 MiB, the smallest input that gets a line: decoding
  // runs for a while, then fails.
  std::string packed = dir.Read("packed");
  ASSERT_GT(packed.size(), (8u << 20) + (256u << 10));
  packed.resize((8u << 20) + (256u << 10));
  ASSERT_TRUE(dir.Write("cut", packed));
  CTerminal terminal;
  ASSERT_TRUE(terminal.Ready());
  CProcessOptions options;
  options.workingDirectory = dir.Path();
  // The shell execs the program, so the child is the program itself.
  CChildProcess child({"/bin/sh", "-c", "exec 2>\"$1\"; shift; exec \"$0\" \"$@\"", KORVANE_BINARY,
                       terminal.SlaveName(), "d", "cut", "back"},
                      options);
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.WaitForOutputOpenIn(dir.Path()));
  ASSERT_TRUE(child.Stop()) << "the run ended before it could be stopped";
  HoldPastTheRedrawInterval();
  child.Continue();
  const CProcessResult result = child.Finish();
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 1);
  const std::string screen = terminal.Screen();
  ASSERT_NE(screen.find("MiB/s"), std::string::npos) << "no progress line was drawn: " << screen;
  const std::string ending = std::string(kErase) + "Decoder error";
  ASSERT_GE(screen.size(), ending.size()) << screen;
  EXPECT_EQ(screen.substr(screen.size() - ending.size()), ending) << "the line must be erased before the message";
}

}  // namespace
}  // namespace korvane_test
