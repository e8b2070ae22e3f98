// How many worker threads the grouped coding runs: the number asked for (0: one
// per processor the process may run on), reduced, never raised, until their
// memory fits both the address-space limit left to the process and the physical
// memory. One thread is always left, whatever the memory: its allocation failing
// is reported as it happens.
#pragma once

#include <cstdint>

namespace grouped {

// The processors the calling thread may run on (1 when the mask cannot be read).
uint32_t UsableProcessorCount();

// The memory the grouped coding may take: the lower of the physical memory and
// what the address-space limit leaves above what the process maps already.
uint64_t AvailableMemory();

// The address space a new thread's stack takes.
uint64_t ThreadStackBytes();

uint32_t ThreadsThatFit(uint32_t asked, uint64_t perThread, uint64_t available);

}  // namespace grouped
