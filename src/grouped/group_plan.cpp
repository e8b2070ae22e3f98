#include "grouped/group_plan.h"

#include <algorithm>

namespace grouped {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// Dictionaries beyond this size are always primed in full: they are chosen for
// repeats far back, and a group primed with part of one loses them (a quarter of
// a 64 MiB dictionary made a mixed corpus 41 % larger).
constexpr uint64_t kFullPrimingAbove = 16 * kMiB;
// Small dictionaries prime cheaply, so their groups may be small too.
constexpr uint64_t kSmallestGroup = 64 * 1024;
constexpr uint64_t kGroupsPerPriming = 4;
constexpr uint64_t kGroupsWanted = 8;
// Group lengths are whole multiples of this, so they do not follow every byte of
// the input size.
constexpr uint64_t kGroupGrain = 64 * 1024;

}  // namespace

CGroupPlan PlanGroups(uint32_t dictionarySize, const uint64_t* knownSize) {
  const uint64_t base = std::max<uint64_t>(dictionarySize, kSmallestGroup);
  uint64_t group = kGroupsPerPriming * base;
  if (knownSize) {
    const uint64_t share = (*knownSize + kGroupsWanted - 1) / kGroupsWanted;
    group = std::clamp((share + kGroupGrain - 1) / kGroupGrain * kGroupGrain, base, group);
  }
  CGroupPlan plan;
  plan.groupSize = group;
  // A full dictionary of priming for the smallest groups nearly doubles their
  // work on x86 code; three quarters of a group kept all but 0.08 % of the size.
  plan.mostPrimed = dictionarySize > kFullPrimingAbove
                         ? dictionarySize
                         : static_cast<uint32_t>(std::min<uint64_t>(dictionarySize, group / 4 * 3));
  return plan;
}

uint64_t GroupCount(const CGroupPlan& plan, uint64_t size) { return (size + plan.groupSize - 1) / plan.groupSize; }

}  // namespace grouped
