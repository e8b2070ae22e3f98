// The -mt switch through the driver: for every kind of setting the driver
// accepts, the grouped coding's file decompresses with d and, unmasked, with
// xz; the thread count never changes the bytes, in the stream and the -f86 modes;
// a value that is not a number is an incorrect command.
#include <gtest/gtest.h>

#include <string>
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
  for (const char* threads : {"-mt", "-mtx", "-mt-1", "-mt4x", "-mt99999999999"}) {
    const CDriverRun run = RunDriver({"e", "in", "out", threads});
    EXPECT_EQ(run.ending, EEnding::kFailed) << threads;
    EXPECT_EQ(run.err, kIncorrectCommandReport) << threads;
    EXPECT_FALSE(PathExists("out")) << threads;
  }
}

}  // namespace
