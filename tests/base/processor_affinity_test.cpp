/*
 * Checks that SecondProcessorAllowed follows the current affinity mask, by narrowing it to one
 * processor and then to two.
 */
#include "base/processor_affinity.h"

#include <gtest/gtest.h>

#include <vector>

#include "affinity_scope.h"

namespace {

using korvane_test::AllowedProcessors;
using korvane_test::CAffinityScope;

TEST(ProcessorAffinity, FollowsTheThreadsMask) {
  const std::vector<int> allowed = AllowedProcessors();
  ASSERT_FALSE(allowed.empty());
  {
    CAffinityScope one({allowed.back()});
    ASSERT_TRUE(one.Applied());
    EXPECT_FALSE(SecondProcessorAllowed());
  }
  // The one-processor case above needs no second processor, so it is checked before the skip.
  if (allowed.size() < 2) GTEST_SKIP() << "only one processor is available to the test";
  {
    CAffinityScope two({allowed[0], allowed[1]});
    ASSERT_TRUE(two.Applied());
    EXPECT_TRUE(SecondProcessorAllowed());
  }
  EXPECT_TRUE(SecondProcessorAllowed());
}

}  // namespace
