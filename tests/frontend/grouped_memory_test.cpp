// The thread budget of -mt under an address-space limit and under a data limit:
// the thread count is lowered to fit, and a run fails for memory only where one
// thread does not fit. For each coding and input, the smallest limit that one
// thread codes under is found first; then every thread count runs at that limit
// and at steps above it and must give the bytes of one thread, and just below it
// every thread count must fail with the memory message before the output gets a
// byte. The stream coding reads the standard input through a pipe, so the groups
// are as long as they get (a dictionary) and every thread asked for is built,
// whatever the input's size. The in-memory mode (-f86) codes a large sparse file,
// whose converted copy and second buffer are taken beside the threads.
#include <gtest/gtest.h>
#include <unistd.h>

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

// A command line whose last argument ends in "mt", for the thread count to
// follow, and the standard input it reads.
struct CCoding {
  std::vector<std::string> arguments;
  std::string standardInput;
};

struct CRun {
  uint64_t limit;
  uint32_t threads;
  CProcessResult result;
};

// limit 0: none.
CProcessResult Encode(const CScratchDirectory& dir, const CCoding& coding, uint32_t threads,
                      const CMemoryLimitKind& kind, uint64_t limit) {
  CProcessOptions options;
  options.standardInput = coding.standardInput;
  options.*kind.option = static_cast<rlim_t>(limit);
  std::vector<std::string> arguments = coding.arguments;
  arguments.back() += std::to_string(threads);
  return dir.Run(arguments, options);
}

// Runs every row, kParallelRuns at a time.
void RunAll(const CScratchDirectory& dir, const CCoding& coding, const CMemoryLimitKind& kind,
            std::vector<CRun>& runs) {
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
        run.result = Encode(dir, coding, run.threads, kind, run.limit);
      }
    });
  }
  for (std::thread& runner : runners) runner.join();
}

bool RefusedForMemory(const CProcessResult& result) {
  return result.exited && result.exitStatus == 1 && result.standardError == kMemoryMessage &&
         result.standardOutput.empty();
}

// The smallest limit (to kResolution) under which one thread codes.
uint64_t OneThreadMinimum(const CScratchDirectory& dir, const CCoding& coding, const CMemoryLimitKind& kind) {
  uint64_t fails = 32 * kMiB;
  uint64_t codes = 8192 * kMiB;
  EXPECT_TRUE(RefusedForMemory(Encode(dir, coding, 1, kind, fails)));
  EXPECT_EQ(Encode(dir, coding, 1, kind, codes).exitStatus, 0);
  while (codes - fails > kResolution) {
    const uint64_t middle = (fails + codes) / 2 / kResolution * kResolution;
    const CProcessResult result = Encode(dir, coding, 1, kind, middle);
    if (result.exitStatus == 0) {
      codes = middle;
    } else {
      EXPECT_TRUE(RefusedForMemory(result)) << middle / kMiB << " MiB: " << result.standardError;
      fails = middle;
    }
  }
  return codes;
}

// Every thread count at the steps from the one-thread minimum up gives the
// bytes of reference, and just below it fails for memory.
void ExpectFewerThreadsFit(const CScratchDirectory& dir, const CCoding& coding, const CMemoryLimitKind& kind,
                           const std::string& reference, const std::vector<uint32_t>& threadCounts,
                           const std::vector<double>& steps) {
  const uint64_t minimum = OneThreadMinimum(dir, coding, kind);
  std::vector<CRun> runs;
  for (const uint32_t threads : threadCounts) {
    runs.push_back({minimum - kResolution, threads, {}});
    for (const double step : steps) {
      runs.push_back({static_cast<uint64_t>(static_cast<double>(minimum) * step) / 4096 * 4096, threads, {}});
    }
  }
  RunAll(dir, coding, kind, runs);
  for (const CRun& run : runs) {
    const std::string row = "-mt" + std::to_string(run.threads) + " under " + kind.name + " of " +
                            std::to_string(run.limit / kMiB) + " MiB (one thread from " +
                            std::to_string(minimum / kMiB) + " MiB)";
    if (run.limit < minimum) {
      EXPECT_TRUE(RefusedForMemory(run.result)) << row << ": " << run.result.standardError;
    } else {
      EXPECT_EQ(run.result.exitStatus, 0) << row << ": " << run.result.standardError;
      EXPECT_TRUE(run.result.standardOutput == reference) << row;
    }
  }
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
  // N threads take about (N + 1) / 2 times what one takes, so these steps reach
  // eight threads.
  const std::vector<double> steps = {1.0, 1.5, 2.5, 4.5};
  for (const auto& row : settings) {
    const std::string setting = row.setting;
    const struct {
      const char* name;
      std::string data;
    } inputs[] = {{"incompressible", MakeRandomData(row.inputSize, 41)}, {"text", MakeTextData(row.inputSize, 42)}};
    for (const auto& input : inputs) {
      SCOPED_TRACE(setting + ", " + input.name);
      const CCoding coding{{"e", setting, "-somt"}, input.data};
      const CProcessResult reference = Encode(dir, coding, 1, kind, 0);
      ASSERT_EQ(reference.exitStatus, 0) << reference.standardError;
      CProcessOptions decode;
      decode.standardInput = reference.standardOutput;
      ASSERT_TRUE(dir.Run({"d", "-si", "-so"}, decode).standardOutput == input.data);
      ExpectFewerThreadsFit(dir, coding, kind, reference.standardOutput, {1, 2, 3, 4, 8}, steps);
    }
  }
}

// The automatic mode's two passes run at once only where two encoders fit beside
// the input's converted copy and the second output buffer, which at 96 MiB take
// far more than what is held back for the streams.
TEST_P(GroupedMemoryUnderALimit, InMemoryModeFitsFewerThreadsBesideItsBuffers) {
  if (!kAddressSpaceLimitWorks) GTEST_SKIP() << "memory limits do not work under a sanitizer";
  const CMemoryLimitKind& kind = GetParam();
  CScratchDirectory dir;
  constexpr off_t kInputSize = 96 << 20;
  ASSERT_TRUE(dir.Write("zeros", ""));
  ASSERT_EQ(truncate(dir.PathOf("zeros").c_str(), kInputSize), 0);
  const CCoding coding{{"e", "zeros", "-sof86mt"}, ""};
  const CProcessResult reference = Encode(dir, coding, 1, kind, 0);
  ASSERT_EQ(reference.exitStatus, 0) << reference.standardError;
  ASSERT_TRUE(dir.Write("packed", reference.standardOutput));
  ASSERT_TRUE(dir.Run({"d", "packed", "-sof86"}).standardOutput == std::string(kInputSize, '\0'));
  // Two encoders at once need twice what one needs.
  ExpectFewerThreadsFit(dir, coding, kind, reference.standardOutput, {2, 8}, {1.0, 1.25, 1.5, 2.0});
}

INSTANTIATE_TEST_SUITE_P(Limits, GroupedMemoryUnderALimit, ::testing::ValuesIn(kMemoryLimitKinds),
                         [](const ::testing::TestParamInfo<CMemoryLimitKind>& info) {
                           return std::string(info.param.identifier);
                         });

// The largest count the switch takes: the count is capped where it is read and
// then lowered to fit, with or without a memory limit.
TEST(GroupedMemory, TheLargestThreadCountCodesAsOneThreadDoes) {
  CScratchDirectory dir;
  const CCoding coding{{"e", "-si", "-somt"}, MakeTextData(1 << 20, 43)};
  const CMemoryLimitKind& none = kMemoryLimitKinds[0];
  const CProcessResult one = Encode(dir, coding, 1, none, 0);
  ASSERT_EQ(one.exitStatus, 0) << one.standardError;
  const CProcessResult unlimited = Encode(dir, coding, 4294967295u, none, 0);
  EXPECT_EQ(unlimited.exitStatus, 0) << unlimited.standardError;
  EXPECT_TRUE(unlimited.standardOutput == one.standardOutput);
  if (!kAddressSpaceLimitWorks) return;
  for (const CMemoryLimitKind& kind : kMemoryLimitKinds) {
    const CProcessResult most = Encode(dir, coding, 4294967295u, kind, 1536 * kMiB);
    EXPECT_EQ(most.exitStatus, 0) << kind.name << ": " << most.standardError;
    EXPECT_TRUE(most.standardOutput == one.standardOutput) << kind.name;
  }
}

}  // namespace
}  // namespace korvane_test
