// -f86 on one processor and on two, through the real executable: pinned to one
// processor the program runs the passes one after the other, so it writes the same
// container and holds no second encoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "affinity_scope.h"
#include "process_runner.h"
#include "scratch_directory.h"
#include "test_data.h"

namespace korvane_test {
namespace {

TEST(F86Processors, OneProcessorWritesTheSameContainerWithOneEncoder) {
  const std::vector<int> allowed = AllowedProcessors();
  if (allowed.size() < 2) GTEST_SKIP() << "the test needs two processors";
  CScratchDirectory dir;
  const std::string input = MakeTextData(3 << 20, 7) + MakeRandomData(1 << 20, 8);
  ASSERT_TRUE(dir.Write("in", input));

  CProcessOptions onOne;
  onOne.processors = {allowed[0]};
  CProcessOptions onTwo;
  onTwo.processors = {allowed[0], allowed[1]};
  const CProcessResult one = dir.Run({"e", "in", "-sof86"}, onOne);
  const CProcessResult two = dir.Run({"e", "in", "-sof86"}, onTwo);
  ASSERT_TRUE(one.exited && one.exitStatus == 0) << one.standardError;
  ASSERT_TRUE(two.exited && two.exitStatus == 0) << two.standardError;
  EXPECT_TRUE(one.standardOutput == two.standardOutput);

  // The second encoder's match finder alone is tens of MiB for the default
  // dictionary; the sequential run has none.
  constexpr long kSecondEncoderKib = 16 << 10;
  EXPECT_LT(one.peakResidentKib + kSecondEncoderKib, two.peakResidentKib)
      << "one processor: " << one.peakResidentKib << " KiB, two: " << two.peakResidentKib << " KiB";

  ASSERT_TRUE(dir.Write("packed", one.standardOutput));
  const CProcessResult back = dir.Run({"d", "packed", "-sof86"}, onOne);
  ASSERT_TRUE(back.exited && back.exitStatus == 0) << back.standardError;
  EXPECT_TRUE(back.standardOutput == input);
}

}  // namespace
}  // namespace korvane_test
