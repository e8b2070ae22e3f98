// How the input is cut into groups. Every group but the last has the same
// length, which follows from nothing but a constant, so the output bytes are the
// same on every machine and for every number of threads.
//
// A group costs nothing but the restart of its parser: its matches come from
// the structure shared by the whole stream, reaching back into the groups
// before it, but its prices start from a fresh model. Measured on the 64 MiB
// mix (docs/performance.md), a restart costs about 85 bytes of output, so
// groups of 512 KiB cost +0.05 %, while the records of the groups in flight are
// what the coding's memory grows with.
#pragma once

#include <cstdint>

namespace grouped {

struct CGroupPlan {
  uint64_t groupSize = 0;  // every group but the last has this length
};

CGroupPlan PlanGroups();

// How many groups an input of size bytes makes under plan.
uint64_t GroupCount(const CGroupPlan& plan, uint64_t size);

}  // namespace grouped
