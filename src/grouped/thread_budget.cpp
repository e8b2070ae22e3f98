#include "grouped/thread_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/processor_affinity.h"

namespace grouped {

namespace {

uint64_t MappedBytes() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long long pages = 0;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  return read ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

uint32_t UsableProcessorCount() { return std::max(::AllowedProcessorCount(), 1u); }

uint64_t AvailableMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  uint64_t available = pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                                                 : UINT64_MAX;
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const uint64_t mapped = MappedBytes();
    const uint64_t left = limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
    available = std::min(available, left);
  }
  return available;
}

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
