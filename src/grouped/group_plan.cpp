#include "grouped/group_plan.h"

#include "encoder/shared_matches.h"

namespace grouped {

namespace {

// Whole chunks of the shared structure, so that a chunk's records are read by
// one group only.
constexpr uint64_t kChunksPerGroup = 2;

}  // namespace

CGroupPlan PlanGroups() {
  CGroupPlan plan;
  plan.groupSize = kChunksPerGroup * encoder::kSharedChunkSize;
  return plan;
}

uint64_t GroupCount(const CGroupPlan& plan, uint64_t size) { return (size + plan.groupSize - 1) / plan.groupSize; }

}  // namespace grouped
