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

// What the process maps now, from /proc/self/statm: all of it, and the private
// writable part with the main stack. Both 0 when it cannot be read.
struct CMappedNow {
  uint64_t all = 0;
  uint64_t data = 0;
};

CMappedNow MappedNow() {
  CMappedNow mapped;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return mapped;
  unsigned long long size = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
  const bool read =
      std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &library, &data) == 6;
  std::fclose(statm);
  if (read) {
    mapped.all = size * PageSize();
    mapped.data = data * PageSize();
  }
  return mapped;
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

uint64_t LimitNow(int resource) {
  rlimit limit;
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return limit.rlim_cur;
}

// What a limit leaves for the encoder above what the process holds against it.
uint64_t LeftUnder(uint64_t limit, uint64_t held) {
  if (limit == UINT64_MAX) return UINT64_MAX;
  const uint64_t used = held + kMemoryBudgetReserve;
  return limit > used ? limit - used : 0;
}

}  // namespace

uint64_t MemoryBudget(const CMemorySources& sources) {
  return std::min({sources.available, LeftUnder(sources.addressSpaceLimit, sources.mapped),
                   LeftUnder(sources.dataLimit, sources.dataMapped)});
}

uint64_t DecideMemoryBudget() {
  mallopt(M_ARENA_MAX, 1);
  // Blocks from 1 MiB on get mappings of their own, given back when freed (a
  // set threshold stays where it is set), so a list that grows and is freed
  // group after group never leaves the heap larger than what is alive.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  CMemorySources sources;
  const CMappedNow mapped = MappedNow();
  sources.addressSpaceLimit = LimitNow(RLIMIT_AS);
  sources.mapped = mapped.all;
  sources.dataLimit = LimitNow(RLIMIT_DATA);
  sources.dataMapped = mapped.data;
  sources.available = AvailableNow();
  return MemoryBudget(sources);
}
