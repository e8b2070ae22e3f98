#include "grouped/group_plan.h"

#include <algorithm>

namespace grouped {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// Dictionaries beyond this size are primed with this much only: a longer priming
// costs more time than the longer reach saves in size.
constexpr uint64_t kLongestPriming = 16 * kMiB;
// Small dictionaries prime cheaply, so their groups may be small too.
constexpr uint64_t kSmallestGroup = 64 * 1024;
constexpr uint64_t kGroupsPerPriming = 4;
constexpr uint64_t kGroupsWanted = 8;
// Group lengths are whole multiples of this, so they do not follow every byte of
// the input size.
constexpr uint64_t kGroupGrain = 64 * 1024;

}  // namespace

CGroupPlan PlanGroups(uint32_t dictionarySize, const uint64_t* knownSize) {
  const uint64_t base = std::max(std::min<uint64_t>(dictionarySize, kLongestPriming), kSmallestGroup);
  uint64_t group = kGroupsPerPriming * base;
  if (knownSize) {
    const uint64_t share = (*knownSize + kGroupsWanted - 1) / kGroupsWanted;
    group = std::clamp((share + kGroupGrain - 1) / kGroupGrain * kGroupGrain, base, group);
  }
  CGroupPlan plan;
  plan.groupSize = group;
  // A full dictionary of priming for the smallest groups nearly doubles their
  // work; three quarters of a group keeps nearly all of the reach.
  plan.primingSize = static_cast<uint32_t>(std::min<uint64_t>({dictionarySize, kLongestPriming, group / 4 * 3}));
  return plan;
}

uint64_t GroupCount(const CGroupPlan& plan, uint64_t size) { return (size + plan.groupSize - 1) / plan.groupSize; }

}  // namespace grouped
