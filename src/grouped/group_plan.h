// How the input is cut into groups and how much of the bytes before a group its
// stream is primed with. Both follow from the dictionary size and, when it is
// known before coding starts, the input size, never from the number of threads,
// so the output bytes are the same on every machine.
//
// A group costs the parsing of its bytes plus the priming of its match finder
// with the bytes before it (docs/performance.md has the measured cost of both), so
// groups are a dictionary long where the size is not known, and for a known size
// as short as it takes to give about 32 groups, down to half the dictionary or
// 1 MiB.
#pragma once

#include <cstdint>

namespace grouped {

struct CGroupPlan {
  uint64_t groupSize = 0;  // every group but the last has this length
  uint32_t mostPrimed = 0;  // the most bytes before a group its stream is primed with
};

// The groups an input of knownSize (null: not known) is cut into.
CGroupPlan PlanGroups(uint32_t dictionarySize, const uint64_t* knownSize);

// How many groups an input of size bytes makes under plan.
uint64_t GroupCount(const CGroupPlan& plan, uint64_t size);

}  // namespace grouped
