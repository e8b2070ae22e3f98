// The program under valgrind's memcheck: a round trip through `e`, `eat`, `d`,
// `-f86` and the benchmark `b 1` must show no memory error and leak nothing
// (definitely or indirectly lost). Small inputs keep it quick; the benchmark's
// own data size is fixed. Skipped when valgrind is missing and in a sanitizer
// build, whose instrumented binary valgrind cannot run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fault_support.h"

namespace korvane_test {
namespace {

constexpr char kValgrind[] = "/usr/bin/valgrind";
constexpr int kValgrindFoundErrors = 99;

struct CMemcheckStep {
  const char* what;
  std::vector<std::string> arguments;
  const char* output;  // file the step's standard output goes to; null: kept in memory
};

TEST(Memcheck, RoundTripsAndBenchmarkAreClean) {
  if (KORVANE_TEST_SANITIZED) GTEST_SKIP() << "valgrind cannot run a binary built with the address sanitizer";
  if (access(kValgrind, X_OK) != 0) GTEST_SKIP() << kValgrind << " is missing";
  CScratchDirectory dir;
  const std::string plain = MakeTextData(20000, 55);
  ASSERT_TRUE(dir.Write("plain", plain));
  const CMemcheckStep steps[] = {
      {"e", {"e", "plain", "packed"}, nullptr},
      {"d", {"d", "packed", "unpacked"}, nullptr},
      {"eat", {"eat", "plain", "transformed"}, nullptr},
      {"d of the transformed stream", {"d", "transformed", "untransformed"}, nullptr},
      {"e -f86", {"e", "plain", "-sof86"}, "container"},
      {"d -f86", {"d", "container", "-sof86"}, "uncontained"},
      {"b 1", {"b", "1", "x"}, nullptr},
  };
  for (const CMemcheckStep& step : steps) {
    SCOPED_TRACE(step.what);
    std::vector<std::string> command{kValgrind, "-q", "--error-exitcode=99", "--leak-check=full",
                                     "--errors-for-leak-kinds=definite,indirect", KORVANE_BINARY};
    command.insert(command.end(), step.arguments.begin(), step.arguments.end());
    CProcessOptions options;
    options.workingDirectory = dir.Path();
    options.timeoutSeconds = 600;
    const CProcessResult result = RunProcess(command, options);
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signalNumber;
    EXPECT_NE(result.exitStatus, kValgrindFoundErrors) << result.standardError;
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    if (step.output != nullptr) {
      ASSERT_TRUE(dir.Write(step.output, result.standardOutput));
    }
  }
  EXPECT_TRUE(dir.Read("unpacked") == plain);
  EXPECT_TRUE(dir.Read("untransformed") == plain);
  EXPECT_TRUE(dir.Read("uncontained") == plain);
}

}  // namespace
}  // namespace korvane_test
