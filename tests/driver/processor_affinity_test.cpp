/*
 * Checks that SecondProcessorAllowed answers from the calling thread's current affinity mask. The
 * test reads the mask the thread starts with, narrows it to one processor and then to two through
 * a scoped object, and asks once more after the scope has put the starting mask back.
 */
#include "driver/processor_affinity.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <vector>

namespace {

// The processors this thread may run on now, in order.
std::vector<int> AllowedProcessors(const cpu_set_t& mask) {
  std::vector<int> allowed;
  for (int processor = 0; processor < CPU_SETSIZE; processor++) {
    if (CPU_ISSET(processor, &mask)) allowed.push_back(processor);
  }
  return allowed;
}

// Restricts the calling thread to some processors for the life of the object.
class CAffinityScope {
 public:
  explicit CAffinityScope(const std::vector<int>& processors) {
    // The old mask is saved before the new one is set. If saving fails, the destructor restores
    // nothing and Applied() reports false.
    saved_ = pthread_getaffinity_np(pthread_self(), sizeof(original_), &original_) == 0;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int processor : processors) CPU_SET(processor, &mask);
    applied_ = pthread_setaffinity_np(pthread_self(), sizeof(mask), &mask) == 0;
  }
  ~CAffinityScope() {
    if (saved_) pthread_setaffinity_np(pthread_self(), sizeof(original_), &original_);
  }
  bool Applied() const { return applied_ && saved_; }

 private:
  cpu_set_t original_;
  bool saved_ = false;
  bool applied_ = false;
};

TEST(ProcessorAffinity, FollowsTheThreadsMask) {
  cpu_set_t mask;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(mask), &mask), 0);
  const std::vector<int> allowed = AllowedProcessors(mask);
  ASSERT_FALSE(allowed.empty());
  {
    CAffinityScope one({allowed.back()});
    ASSERT_TRUE(one.Applied());
    EXPECT_FALSE(SecondProcessorAllowed());
  }
  if (allowed.size() < 2) GTEST_SKIP() << "only one processor is available to the test";
  {
    CAffinityScope two({allowed[0], allowed[1]});
    ASSERT_TRUE(two.Applied());
    EXPECT_TRUE(SecondProcessorAllowed());
  }
  // The starting mask is back, and the skip above has ensured that it holds at least two
  // processors.
  EXPECT_TRUE(SecondProcessorAllowed());
}

}  // namespace
