// The memory a run's encoder may take, decided once by the driver before the
// encoder is built and handed to it as an explicit limit: what each of the two
// limits on the process's memory leaves above what the process already holds
// against it, less a reserve for what the run maps after the decision outside
// the encoder's count (the output's streams, the transform's buffers), and never
// more than the memory the system reports available (MemAvailable, not the
// total: the page cache and other processes have the rest). The address-space
// limit (RLIMIT_AS) counts every mapping; the data limit (RLIMIT_DATA) counts
// only the private writable ones, which is all the encoder and the reserve map
// (its buffers and lists, its threads' stacks), so against either limit the
// encoder's count is what it adds.
#pragma once

#include <cstdint>

struct CMemorySources {
  uint64_t addressSpaceLimit = UINT64_MAX;  // UINT64_MAX: none
  uint64_t mapped = 0;                      // the address space the process maps now
  uint64_t dataLimit = UINT64_MAX;          // UINT64_MAX: none
  // The private writable memory the process maps now, with its main stack (a
  // little more than the data limit counts).
  uint64_t dataMapped = 0;
  uint64_t available = UINT64_MAX;  // UINT64_MAX: not known
};

// What is mapped after the budget is decided and not counted by the encoder.
constexpr uint64_t kMemoryBudgetReserve = uint64_t{32} << 20;

uint64_t MemoryBudget(const CMemorySources& sources);

// The budget of this process now. Also keeps malloc to one arena (every thread
// that allocates would otherwise get an arena of its own, 64 MiB of address
// space no budget counts) and its large blocks in mappings of their own.
uint64_t DecideMemoryBudget();
