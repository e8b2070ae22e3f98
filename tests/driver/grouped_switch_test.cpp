// The -mt switch through the driver: for every kind of setting the driver
// accepts, the grouped coding's file decompresses with d and, unmasked, with
// xz; the thread count never changes the bytes, in the stream and the -f86 modes;
// a value that is not a number is an incorrect command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "compressed_header.h"
#include "driver_harness.h"
#include "process_runner.h"

namespace {

using korvane_test::CProcessOptions;
using korvane_test::CProcessResult;
using korvane_test::RunProcess;
using korvane_test::ToggleHeaderMask;

// Three groups at dictionaries of up to 1 MiB.
std::vector<uint8_t> SeveralGroupsOfData() {
  std::vector<uint8_t> data = MakeTextBytes(1200000, 41);
  const std::vector<uint8_t> noise = korvane_test::MakeRandomBytes(300000, 42);
  data.insert(data.end(), noise.begin(), noise.end());
  data.insert(data.end(), data.begin(), data.begin() + 800000);
  return data;
}

class GroupedSwitchTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    data_ = SeveralGroupsOfData();
    WriteWholeFile("in", data_);
  }

  // Compresses "in" into name with switches; false when the run failed.
  bool CompressInto(const std::string& name, std::vector<std::string> switches) {
    std::vector<std::string> args = {"e", "in", name};
    args.insert(args.end(), switches.begin(), switches.end());
    const CDriverRun run = RunDriver(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0;
  }

  std::vector<uint8_t> data_;
};

TEST_F(GroupedSwitchTest, EveryKindOfSettingDecodesWithDAndWithXz) {
  // xz reads no file whose lc + lp is above 4: the last row.
  const std::vector<std::vector<std::string>> settings = {
      {"-d16"},
      {"-d20", "-a0", "-fb5", "-mfbt3"},
      {"-d12", "-pb4", "-lc4", "-lp0"},
      {"-d17", "-lc0", "-lp4", "-pb0", "-mfhc3"},
      {"-d18", "-a1", "-mfbt2", "-fb273"},
      {"-d19", "-mfpat3h", "-lc1", "-lp3", "-eos"},
      {"-d16", "-mfhc4", "-a2", "-fb64", "-eos"},
      // The one-stream coding of the other back end.
      {"-d11"},
      {"-d16", "-lc5", "-lp1"},
  };
  for (const std::vector<std::string>& setting : settings) {
    const bool xzReads = &setting != &settings.back();
    std::string label;
    for (const std::string& s : setting) label += s + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> switches = setting;
    switches.push_back("-mt3");
    ASSERT_TRUE(CompressInto("packed", switches));
    ASSERT_EQ(RunDriver({"d", "packed", "back"}).status, 0);
    EXPECT_EQ(ReadWholeFileBytes("back"), data_);
    if (!xzReads) continue;
    CProcessOptions xzInput;
    xzInput.standardInput = ToggleHeaderMask(ReadWholeFile("packed"));
    const CProcessResult xz = RunProcess({"/usr/bin/xz", "--format=lzma", "-dc", "--single-stream"}, xzInput);
    EXPECT_EQ(xz.exitStatus, 0) << xz.standardError;
    EXPECT_TRUE(xz.standardOutput == std::string(data_.begin(), data_.end()));
  }
}

TEST_F(GroupedSwitchTest, ThreadCountsGiveTheSameBytes) {
  for (const std::vector<std::string>& mode : {std::vector<std::string>{"-d20"}, {"-d20", "-f86"}}) {
    std::vector<std::string> switches = mode;
    switches.push_back("-mt1");
    ASSERT_TRUE(CompressInto("one", switches));
    for (const char* threads : {"-mt2", "-mt5", "-mt0"}) {
      switches.back() = threads;
      ASSERT_TRUE(CompressInto("many", switches));
      EXPECT_EQ(ReadWholeFileBytes("many"), ReadWholeFileBytes("one")) << mode.size() << threads;
    }
    std::vector<std::string> decode = {"d", "many", "back"};
    decode.insert(decode.end(), mode.begin() + 1, mode.end());
    ASSERT_EQ(RunDriver(decode).status, 0);
    EXPECT_EQ(ReadWholeFileBytes("back"), data_);
  }
}

TEST_F(GroupedSwitchTest, ValuesThatAreNoNumberAreIncorrectCommands) {
  struct {
    const char* threads;
    const char* reason;
  } const cases[] = {
      {"-mt", ": -mt needs a value"},
      {"-mtx", ": not a number"},
      {"-mt-1", ": not a number"},
      {"-mt4x", ": not a number"},
      // Every 32-bit count is taken; past that the count is out of range.
      {"-mt99999999999", ": out of range (threads, 0 to 4294967295, 0: one per processor)"},
  };
  for (const auto& c : cases) {
    const char* threads = c.threads;
    const CDriverRun run = RunDriver({"e", "in", "out", threads});
    const std::string reason = std::string(threads) + c.reason;
    EXPECT_EQ(run.ending, EEnding::kFailed) << threads;
    EXPECT_EQ(run.err, korvane_test::IncorrectCommandReport(reason)) << threads;
    EXPECT_FALSE(PathExists("out")) << threads;
  }
}

// KORVANE_THREADS is -mtN without the switch: the same bytes for every count,
// the switch wins, an empty value is no value, and one that is not a number is
// refused, named, before the output is created.
TEST_F(GroupedSwitchTest, ThreadsVariableSetsTheThreadCount) {
  ASSERT_TRUE(CompressInto("switch", {"-d20", "-mt1"}));
  ASSERT_TRUE(CompressInto("single", {"-d20"}));
  ASSERT_NE(ReadWholeFileBytes("switch"), ReadWholeFileBytes("single")) << "the data make one group only";
  struct {
    const char* value;
    std::vector<std::string> switches;
    const char* sameAs;
  } const cases[] = {
      {"1", {"-d20"}, "switch"},  {"3", {"-d20"}, "switch"},         {"0", {"-d20"}, "switch"},
      {"x", {"-d20", "-mt2"}, "switch"}, {"", {"-d20"}, "single"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("KORVANE_THREADS", c.value, 1);
    const bool compressed = CompressInto("out", c.switches);
    unsetenv("KORVANE_THREADS");
    ASSERT_TRUE(compressed);
    EXPECT_EQ(ReadWholeFileBytes("out"), ReadWholeFileBytes(c.sameAs));
  }
  for (const char* value : {"x", "-1", "2 ", "4294967296", "\033[2J"}) {
    SCOPED_TRACE(value);
    unlink("out");
    setenv("KORVANE_THREADS", value, 1);
    const CDriverRun run = RunDriver({"e", "in", "out"});
    unsetenv("KORVANE_THREADS");
    EXPECT_EQ(run.ending, EEnding::kFailed);
    std::string shown = value[0] == '\033' ? "?[2J" : value;
    EXPECT_EQ(run.err, "\nError: KORVANE_THREADS=" + shown + " is not a number of threads\n");
    EXPECT_FALSE(PathExists("out"));
  }
  // Only e reads it.
  ASSERT_TRUE(CompressInto("packed", {"-d20"}));
  setenv("KORVANE_THREADS", "x", 1);
  const CDriverRun decoded = RunDriver({"d", "packed", "back"});
  unsetenv("KORVANE_THREADS");
  EXPECT_EQ(decoded.status, 0) << decoded.err;
}

// A regular file behind -si tells the coder its size, from where the standard
// input stands, as a named input does: the same groups, so the same bytes as the
// named file with an end marker; a pipe tells none, and the data stay one group.
TEST_F(GroupedSwitchTest, RegularStandardInputGivesItsSize) {
  constexpr size_t kSkipped = 100000;
  WriteWholeFile("rest", std::vector<uint8_t>(data_.begin() + kSkipped, data_.end()));
  for (const char* name : {"in", "rest"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> args = {"e", name, "named", "-d20", "-mt2", "-eos"};
    ASSERT_EQ(RunDriver(args).status, 0);
    CDriverRun run;
    {
      CRedirectedDescriptor input(0, "in", O_RDONLY);
      if (std::string(name) == "rest") ASSERT_EQ(lseek(0, kSkipped, SEEK_SET), static_cast<off_t>(kSkipped));
      run = RunDriver({"e", "-si", "piped", "-d20", "-mt2"});
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadWholeFileBytes("piped"), ReadWholeFileBytes("named"));
  }
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread writer([&] {
    EXPECT_EQ(write(ends[1], data_.data(), data_.size()), static_cast<ssize_t>(data_.size()));
    close(ends[1]);
  });
  CDriverRun run;
  {
    const int saved = dup(0);
    dup2(ends[0], 0);
    close(ends[0]);
    run = RunDriver({"e", "-si", "piped", "-d20", "-mt2"});
    dup2(saved, 0);
    close(saved);
  }
  writer.join();
  ASSERT_EQ(run.status, 0) << run.err;
  // Through a pipe the size is not known and the groups are other ones: the
  // stream still holds the input.
  ASSERT_EQ(RunDriver({"d", "piped", "back"}).status, 0);
  EXPECT_EQ(ReadWholeFileBytes("back"), data_);
}

}  // namespace
