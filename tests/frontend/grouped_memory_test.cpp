// The thread budget of -mt under an address-space limit and under a data limit:
// the thread count is lowered to fit, and a run fails for memory only where one
// thread does not fit.
// For each setting and input, the smallest limit that one thread codes under is
// found first; then every thread count runs at that limit and at steps above it
// and must give the bytes of one thread, and just below it every thread count
// must fail with the memory message before the output gets a byte. The input
// comes from the standard input through a pipe, so the groups are as long as
// they get (a dictionary) and every thread asked for is built, whatever the
// input's size.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fault_support.h"

namespace korvane_test {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// The one-thread minimum is found to this much.
constexpr uint64_t kResolution = 8 * kMiB;
constexpr int kParallelRuns = 4;
const char kMemoryMessage[] = "\nError: Can not allocate memory\n";

struct CRun {
  uint64_t limit;
  uint32_t threads;
  CProcessResult result;
};

// limit 0: none.
CProcessResult Encode(const CScratchDirectory& dir, const std::string& setting, uint32_t threads,
                      const std::string& input, const CMemoryLimitKind& kind, uint64_t limit) {
  CProcessOptions options;
  options.standardInput = input;
  options.*kind.option = static_cast<rlim_t>(limit);
  return dir.Run({"e", setting, "-somt" + std::to_string(threads)}, options);
}

// Runs every row, kParallelRuns at a time.
void RunAll(const CScratchDirectory& dir, const std::string& setting, const std::string& input,
            const CMemoryLimitKind& kind, std::vector<CRun>& runs) {
  std::mutex mutex;
  size_t next = 0;
  std::vector<std::thread> runners;
  for (int i = 0; i < kParallelRuns; i++) {
    runners.emplace_back([&] {
      for (;;) {
        size_t index;
        {
          const std::lock_guard<std::mutex> lock(mutex);
          if (next == runs.size()) return;
          index = next++;
        }
        CRun& run = runs[index];
        run.result = Encode(dir, setting, run.threads, input, kind, run.limit);
      }
    });
  }
  for (std::thread& runner : runners) runner.join();
}

bool RefusedForMemory(const CProcessResult& result) {
  return result.exited && result.exitStatus == 1 && result.standardError == kMemoryMessage &&
         result.standardOutput.empty();
}

// The smallest limit (to kResolution) under which one thread codes input.
uint64_t OneThreadMinimum(const CScratchDirectory& dir, const std::string& setting, const std::string& input,
                          const CMemoryLimitKind& kind) {
  uint64_t fails = 32 * kMiB;
  uint64_t codes = 8192 * kMiB;
  EXPECT_TRUE(RefusedForMemory(Encode(dir, setting, 1, input, kind, fails)));
  EXPECT_EQ(Encode(dir, setting, 1, input, kind, codes).exitStatus, 0);
  while (codes - fails > kResolution) {
    const uint64_t middle = (fails + codes) / 2 / kResolution * kResolution;
    const CProcessResult result = Encode(dir, setting, 1, input, kind, middle);
    if (result.exitStatus == 0) {
      codes = middle;
    } else {
      EXPECT_TRUE(RefusedForMemory(result)) << middle / kMiB << " MiB: " << result.standardError;
      fails = middle;
    }
  }
  return codes;
}

class GroupedMemoryUnderALimit : public ::testing::TestWithParam<CMemoryLimitKind> {};

TEST_P(GroupedMemoryUnderALimit, FewerThreadsFitAndOnlyBelowOneThreadARunFails) {
  if (!kAddressSpaceLimitWorks) GTEST_SKIP() << "memory limits do not work under a sanitizer";
  const CMemoryLimitKind& kind = GetParam();
  CScratchDirectory dir;
  // The default settings and a dictionary of 16 MiB on one group; a dictionary
  // of 256 KiB on four groups coded at once, where what each thread takes
  // besides its encoder counts most.
  const struct {
    const char* setting;
    size_t inputSize;
  } settings[] = {{"-si", 1 << 20}, {"-sid24", 1 << 20}, {"-sid18", 3 << 20}};
  const uint32_t threadCounts[] = {1, 2, 3, 4, 8};
  // N threads take about (N + 1) / 2 times what one takes, so these steps reach
  // eight threads.
  const double steps[] = {1.0, 1.5, 2.5, 4.5};
  for (const auto& row : settings) {
    const std::string setting = row.setting;
    const struct {
      const char* name;
      std::string data;
    } inputs[] = {{"incompressible", MakeRandomData(row.inputSize, 41)}, {"text", MakeTextData(row.inputSize, 42)}};
    for (const auto& input : inputs) {
      SCOPED_TRACE(setting + ", " + input.name);
      const CProcessResult reference = Encode(dir, setting, 1, input.data, kind, 0);
      ASSERT_EQ(reference.exitStatus, 0) << reference.standardError;
      CProcessOptions decode;
      decode.standardInput = reference.standardOutput;
      ASSERT_TRUE(dir.Run({"d", "-si", "-so"}, decode).standardOutput == input.data);

      const uint64_t minimum = OneThreadMinimum(dir, setting, input.data, kind);
      std::vector<CRun> runs;
      for (const uint32_t threads : threadCounts) {
        runs.push_back({minimum - kResolution, threads, {}});
        for (const double step : steps) {
          runs.push_back({static_cast<uint64_t>(static_cast<double>(minimum) * step) / 4096 * 4096, threads, {}});
        }
      }
      RunAll(dir, setting, input.data, kind, runs);
      for (const CRun& run : runs) {
        const std::string row = "-mt" + std::to_string(run.threads) + " under " + kind.name + " of " +
                                std::to_string(run.limit / kMiB) + " MiB (one thread from " +
                                std::to_string(minimum / kMiB) + " MiB)";
        if (run.limit < minimum) {
          EXPECT_TRUE(RefusedForMemory(run.result)) << row << ": " << run.result.standardError;
        } else {
          EXPECT_EQ(run.result.exitStatus, 0) << row << ": " << run.result.standardError;
          EXPECT_TRUE(run.result.standardOutput == reference.standardOutput) << row;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, GroupedMemoryUnderALimit, ::testing::ValuesIn(kMemoryLimitKinds),
                         [](const ::testing::TestParamInfo<CMemoryLimitKind>& info) {
                           return std::string(info.param.identifier);
                         });

// The largest count the switch takes: the count is capped where it is read and
// then lowered to fit, with or without a memory limit.
TEST(GroupedMemory, TheLargestThreadCountCodesAsOneThreadDoes) {
  CScratchDirectory dir;
  const std::string input = MakeTextData(1 << 20, 43);
  const CMemoryLimitKind& none = kMemoryLimitKinds[0];
  const CProcessResult one = Encode(dir, "-si", 1, input, none, 0);
  ASSERT_EQ(one.exitStatus, 0) << one.standardError;
  const CProcessResult unlimited = Encode(dir, "-si", 4294967295u, input, none, 0);
  EXPECT_EQ(unlimited.exitStatus, 0) << unlimited.standardError;
  EXPECT_TRUE(unlimited.standardOutput == one.standardOutput);
  if (!kAddressSpaceLimitWorks) return;
  for (const CMemoryLimitKind& kind : kMemoryLimitKinds) {
    const CProcessResult most = Encode(dir, "-si", 4294967295u, input, kind, 1536 * kMiB);
    EXPECT_EQ(most.exitStatus, 0) << kind.name << ": " << most.standardError;
    EXPECT_TRUE(most.standardOutput == one.standardOutput) << kind.name;
  }
}

}  // namespace
}  // namespace korvane_test
