// The group length rule and the thread budget: both decide how the work is cut,
// and the plan alone decides the output bytes.
#include <gtest/gtest.h>

#include <vector>

#include "affinity_scope.h"
#include "grouped/group_plan.h"
#include "grouped/thread_budget.h"

namespace grouped {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

struct PlanCase {
  uint32_t dictionarySize;
  bool sizeKnown;
  uint64_t size;
  uint64_t groupSize;
  uint32_t mostPrimed;
  uint64_t groups;
};

TEST(GroupPlan, FollowsTheDictionaryAndTheKnownSize) {
  const PlanCase cases[] = {
      // Unknown sizes take groups of a dictionary, 1 MiB at least.
      {8 * kMiB, false, 256 * kMiB, 8 * kMiB, 8 * kMiB, 32},
      {1u << 16, false, 5 * kMiB, 1 * kMiB, 1u << 16, 5},
      {1u << 26, false, 256 * kMiB, 64 * kMiB, 64 * kMiB, 4},
      // Known sizes aim at 32 groups, from half a dictionary (1 MiB at least) to
      // a dictionary; every group is primed with a whole dictionary.
      {8 * kMiB, true, 256 * kMiB, 8 * kMiB, 8 * kMiB, 32},
      {8 * kMiB, true, 64 * kMiB, 4 * kMiB, 8 * kMiB, 16},
      {8 * kMiB, true, 8 * kMiB, 4 * kMiB, 8 * kMiB, 2},
      {8 * kMiB, true, 4 * kMiB, 4 * kMiB, 8 * kMiB, 1},
      {8 * kMiB, true, 4096 * kMiB, 8 * kMiB, 8 * kMiB, 512},
      {1u << 26, true, 256 * kMiB, 32 * kMiB, 64 * kMiB, 8},
      {1u << 24, true, 256 * kMiB, 8 * kMiB, 16 * kMiB, 32},
      {1u << 16, true, 3 * kMiB, 1 * kMiB, 1u << 16, 3},
      {4096, true, 100000, 1 * kMiB, 4096, 1},
      // Group lengths are whole multiples of 64 KiB.
      {1u << 22, true, 100 * kMiB + 1, 3 * kMiB + 192 * 1024, 1u << 22, 32},
      {1u << 20, true, 0, 1 * kMiB, 1u << 20, 0},
  };
  for (const PlanCase& c : cases) {
    const CGroupPlan plan = PlanGroups(c.dictionarySize, c.sizeKnown ? &c.size : nullptr);
    EXPECT_EQ(plan.groupSize, c.groupSize) << c.dictionarySize << " " << c.size;
    EXPECT_EQ(plan.mostPrimed, c.mostPrimed) << c.dictionarySize << " " << c.size;
    EXPECT_EQ(GroupCount(plan, c.size), c.groups) << c.dictionarySize << " " << c.size;
  }
}

TEST(ThreadBudget, ReducesToTheMemoryButKeepsOneThread) {
  EXPECT_EQ(ThreadsThatFit(8, 100, 1000), 8u);
  EXPECT_EQ(ThreadsThatFit(8, 100, 450), 4u);
  EXPECT_EQ(ThreadsThatFit(8, 100, 50), 1u);
  EXPECT_EQ(ThreadsThatFit(2, 100, 100000), 2u);
}

TEST(ThreadBudget, OneThreadPerProcessorTheMaskAllows) {
  const std::vector<int> allowed = korvane_test::AllowedProcessors();
  ASSERT_FALSE(allowed.empty());
  EXPECT_EQ(UsableProcessorCount(), allowed.size());
  const korvane_test::CAffinityScope one({allowed.back()});
  ASSERT_TRUE(one.Applied());
  EXPECT_EQ(UsableProcessorCount(), 1u);
}

}  // namespace
}  // namespace grouped
