#include "grouped/thread_budget.h"

#include <sys/resource.h>

#include <algorithm>

#include "base/processor_affinity.h"

namespace grouped {

uint32_t UsableProcessorCount() { return std::max(::AllowedProcessorCount(), 1u); }

uint64_t ThreadStackBytes() {
  // New threads get stacks of the stack limit's size, or this much without one.
  constexpr uint64_t kUnlimitedStackThreadStack = uint64_t{2} << 20;
  rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimitedStackThreadStack;
  return limit.rlim_cur;
}

uint32_t ThreadsThatFit(uint32_t asked, uint64_t perThread, uint64_t available) {
  if (perThread == 0) return std::max(asked, 1u);
  return static_cast<uint32_t>(std::clamp<uint64_t>(available / perThread, 1, std::max(asked, 1u)));
}

}  // namespace grouped
