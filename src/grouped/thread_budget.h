// How many worker threads the grouped coding runs: the number asked for (0: one
// per processor the process may run on), reduced, never raised, until their
// memory fits the limit the caller gives. One thread is always left: whether it
// fits is the caller's to decide before the coding starts.
#pragma once

#include <cstdint>

namespace grouped {

// The processors the calling thread may run on (1 when the mask cannot be read).
uint32_t UsableProcessorCount();

// The address space a new thread's stack takes.
uint64_t ThreadStackBytes();

uint32_t ThreadsThatFit(uint32_t asked, uint64_t perThread, uint64_t available);

}  // namespace grouped
