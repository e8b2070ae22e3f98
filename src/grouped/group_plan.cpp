#include "grouped/group_plan.h"

#include <algorithm>

namespace grouped {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// A group costs its parsing plus the priming of its finder with up to a
// dictionary of the bytes before it, a sixth of the parsing per byte (measured):
// no group is shorter than half the dictionary, where the priming would cost a
// third of the parsing.
constexpr uint64_t kGroupsPerDictionary = 2;
// Nor shorter than this, where small dictionaries would make groups of a few
// passes.
constexpr uint64_t kSmallestGroup = kMiB;
// A known size is cut into about this many groups, so that a machine of 15
// processors gets two each and one of 8 four.
constexpr uint64_t kGroupsWanted = 32;
// Group lengths are whole multiples of this, so they do not follow every byte of
// the input size.
constexpr uint64_t kGroupGrain = 64 * 1024;

}  // namespace

CGroupPlan PlanGroups(uint32_t dictionarySize, const uint64_t* knownSize) {
  const uint64_t smallest = std::max<uint64_t>(dictionarySize / kGroupsPerDictionary, kSmallestGroup);
  // An unknown size is cut as if it were large: groups of a dictionary, where the
  // priming costs a sixth of the parsing.
  uint64_t group = std::max<uint64_t>(dictionarySize, kSmallestGroup);
  if (knownSize) {
    const uint64_t share = (*knownSize + kGroupsWanted - 1) / kGroupsWanted;
    group = std::clamp((share + kGroupGrain - 1) / kGroupGrain * kGroupGrain, smallest, group);
  }
  CGroupPlan plan;
  plan.groupSize = group;
  // The priming inserts the bytes cheaply (heads and a shallow tree), so a group
  // gets its whole dictionary: what it may refer back to is what one stream has.
  plan.mostPrimed = dictionarySize;
  return plan;
}

uint64_t GroupCount(const CGroupPlan& plan, uint64_t size) { return (size + plan.groupSize - 1) / plan.groupSize; }

}  // namespace grouped
