#include "driver/memory_budget.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

uint64_t PageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<uint64_t>(size) : 4096;
}

uint64_t MappedNow() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long long pages = 0;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  return read ? pages * PageSize() : 0;
}

// MemAvailable of /proc/meminfo, in bytes.
uint64_t AvailableNow() {
  FILE* meminfo = std::fopen("/proc/meminfo", "r");
  if (!meminfo) return UINT64_MAX;
  char line[256];
  uint64_t available = UINT64_MAX;
  while (std::fgets(line, sizeof line, meminfo)) {
    unsigned long long kib = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
      available = kib * 1024;
      break;
    }
  }
  std::fclose(meminfo);
  return available;
}

uint64_t AddressSpaceLimitNow() {
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return limit.rlim_cur;
}

}  // namespace

uint64_t MemoryBudget(const CMemorySources& sources) {
  uint64_t budget = sources.available;
  if (sources.addressSpaceLimit != UINT64_MAX) {
    const uint64_t used = sources.mapped + kMemoryBudgetReserve;
    budget = std::min(budget, sources.addressSpaceLimit > used ? sources.addressSpaceLimit - used : 0);
  }
  return budget;
}

uint64_t DecideMemoryBudget() {
  mallopt(M_ARENA_MAX, 1);
  // Blocks from 1 MiB on get mappings of their own, given back when freed (a
  // set threshold stays where it is set), so a list that grows and is freed
  // group after group never leaves the heap larger than what is alive.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  CMemorySources sources;
  sources.addressSpaceLimit = AddressSpaceLimitNow();
  sources.mapped = MappedNow();
  sources.available = AvailableNow();
  return MemoryBudget(sources);
}
