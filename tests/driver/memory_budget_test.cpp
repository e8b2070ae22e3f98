// The budget the driver hands the encoder: the address space and the data the
// limits leave above what is mapped of each, less the reserve, and never more
// than what is available.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "driver/memory_budget.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

TEST(MemoryBudget, TheLowestOfWhatEachLimitLeavesAndTheMemoryAvailable) {
  constexpr uint64_t kNone = UINT64_MAX;
  struct BudgetCase {
    const char* name;
    CMemorySources sources;  // address-space limit, mapped, data limit, data mapped, available
    uint64_t budget;
  } const cases[] = {
      {"nothing limits", {kNone, 50 * kMiB, kNone, 20 * kMiB, kNone}, kNone},
      {"available only", {kNone, 50 * kMiB, kNone, 20 * kMiB, 900 * kMiB}, 900 * kMiB},
      {"address space left", {600 * kMiB, 50 * kMiB, kNone, 20 * kMiB, 4000 * kMiB}, 550 * kMiB - kMemoryBudgetReserve},
      {"available below the space left", {600 * kMiB, 50 * kMiB, kNone, 20 * kMiB, 300 * kMiB}, 300 * kMiB},
      {"limit below the mapped", {40 * kMiB, 50 * kMiB, kNone, 20 * kMiB, 4000 * kMiB}, 0},
      {"limit within the reserve", {50 * kMiB + kMemoryBudgetReserve, 50 * kMiB, kNone, 20 * kMiB, kNone}, 0},
      // The data limit is measured from the data mapped, not from all that is mapped.
      {"data left", {kNone, 500 * kMiB, 400 * kMiB, 20 * kMiB, 4000 * kMiB}, 380 * kMiB - kMemoryBudgetReserve},
      {"data left below the space left", {700 * kMiB, 50 * kMiB, 400 * kMiB, 20 * kMiB, kNone},
       380 * kMiB - kMemoryBudgetReserve},
      {"space left below the data left", {300 * kMiB, 50 * kMiB, 400 * kMiB, 20 * kMiB, kNone},
       250 * kMiB - kMemoryBudgetReserve},
      {"available below the data left", {kNone, 50 * kMiB, 400 * kMiB, 20 * kMiB, 100 * kMiB}, 100 * kMiB},
      {"data limit below the data mapped", {kNone, 50 * kMiB, 10 * kMiB, 20 * kMiB, kNone}, 0},
      {"data limit within the reserve", {kNone, 50 * kMiB, 20 * kMiB + kMemoryBudgetReserve, 20 * kMiB, kNone}, 0},
  };
  for (const BudgetCase& c : cases) EXPECT_EQ(MemoryBudget(c.sources), c.budget) << c.name;
}

TEST(MemoryBudget, ThisProcessGetsWhatItsLimitLeaves) {
  const uint64_t budget = DecideMemoryBudget();
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit;
    ASSERT_EQ(getrlimit(resource, &limit), 0);
    if (limit.rlim_cur != RLIM_INFINITY) EXPECT_LT(budget, limit.rlim_cur);
  }
  // The machine running the tests has some memory available, and less than all
  // the address space there is.
  EXPECT_GT(budget, 16 * kMiB);
  EXPECT_LT(budget, UINT64_MAX);
}

}  // namespace
