// The group length rule and the thread budget: both decide how the work is cut,
// and the plan alone decides the output bytes.
#include <gtest/gtest.h>

#include <vector>

#include "affinity_scope.h"
#include "encoder/shared_matches.h"
#include "grouped/group_plan.h"
#include "grouped/thread_budget.h"

namespace grouped {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Groups are whole chunks of the shared structure (a chunk's records are then
// read by one group), and the last group takes what is left.
TEST(GroupPlan, GroupsAreWholeChunksAndTheLastTakesTheRest) {
  const CGroupPlan plan = PlanGroups();
  ASSERT_GT(plan.groupSize, 0u);
  EXPECT_EQ(plan.groupSize % encoder::kSharedChunkSize, 0u);
  const struct {
    uint64_t size;
    uint64_t groups;
  } cases[] = {{0, 0}, {1, 1}, {plan.groupSize, 1}, {plan.groupSize + 1, 2}, {256 * kMiB, 256 * kMiB / plan.groupSize}};
  for (const auto& c : cases) EXPECT_EQ(GroupCount(plan, c.size), c.groups) << c.size;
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
