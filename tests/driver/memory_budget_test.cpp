// The budget the driver hands the encoder: the address space the limit leaves
// above what is mapped, less the reserve, and never more than what is available.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "driver/memory_budget.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

TEST(MemoryBudget, TheLowerOfTheAddressSpaceLeftAndTheMemoryAvailable) {
  struct BudgetCase {
    const char* name;
    CMemorySources sources;
    uint64_t budget;
  } const cases[] = {
      {"nothing limits", {UINT64_MAX, 50 * kMiB, UINT64_MAX}, UINT64_MAX},
      {"available only", {UINT64_MAX, 50 * kMiB, 900 * kMiB}, 900 * kMiB},
      {"address space left", {600 * kMiB, 50 * kMiB, 4000 * kMiB}, 550 * kMiB - kMemoryBudgetReserve},
      {"available below the space left", {600 * kMiB, 50 * kMiB, 300 * kMiB}, 300 * kMiB},
      {"limit below the mapped", {40 * kMiB, 50 * kMiB, 4000 * kMiB}, 0},
      {"limit within the reserve", {50 * kMiB + kMemoryBudgetReserve, 50 * kMiB, UINT64_MAX}, 0},
  };
  for (const BudgetCase& c : cases) EXPECT_EQ(MemoryBudget(c.sources), c.budget) << c.name;
}

TEST(MemoryBudget, ThisProcessGetsWhatItsLimitLeaves) {
  const uint64_t budget = DecideMemoryBudget();
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  if (limit.rlim_cur != RLIM_INFINITY) EXPECT_LT(budget, limit.rlim_cur);
  // The machine running the tests has some memory available, and less than all
  // the address space there is.
  EXPECT_GT(budget, 16 * kMiB);
  EXPECT_LT(budget, UINT64_MAX);
}

}  // namespace
