#include "grouped/group_scheduler.h"

#include <algorithm>
#include <new>

#include "base/mirrored_ring.h"
#include "encoder/shared_matches.h"
#include "grouped/schedule.h"
#include "grouped/serial_coder.h"
#include "grouped/serial_stage.h"
#include "grouped/thread_budget.h"
#include "grouped/worker_pool.h"

namespace grouped {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// The most words a step appends beyond the limit: a step of parsing and the
// pass that ends it (a pass covers at most a few thousand bytes), two words a
// byte at most.
constexpr size_t kStepWords = 2 * (kParseStep + 8192);
// A group's parser (its optimum nodes and price tables) and its model; measured
// below a MiB.
constexpr uint64_t kParserBytes = 2 * kMiB;
// The serial stage's model, range coder and the small things of the schedule.
constexpr uint64_t kSerialStageFixed = 2 * kMiB;
// The group slots every coding has, whatever its threads (GroupSlotsFor(0)).
constexpr uint32_t kBaseGroupSlots = 2;

uint32_t ThreadsOf(const CGroupedJob& job) { return std::clamp(job.threads, 1u, kMostThreads); }

uint64_t ChunksPerGroup(const CGroupedJob& job) { return job.plan.groupSize / encoder::kSharedChunkSize; }

// The records of one chunk slot in the shared structure.
uint64_t ChunkRecordBytes(const CGroupedJob& job) {
  const encoder::CMatchFinderSettings& finder = job.encoder.finder;
  return encoder::CSharedMatches::Memory(finder, 3) - encoder::CSharedMatches::Memory(finder, 2);
}

// One group in flight: its parser, its lists, its chunks' records and its
// bytes in the ring (three mappings of them in the address space).
uint64_t GroupSlotBytes(const CGroupedJob& job) {
  return kParserBytes + 2 * ReservedDecisionWords(job) * sizeof(uint32_t) + ChunksPerGroup(job) * ChunkRecordBytes(job) +
         3 * job.plan.groupSize;
}

}  // namespace

size_t DecisionWords(const CGroupPlan& plan) {
  return static_cast<size_t>(std::max<uint64_t>(plan.groupSize / 8 * 3, 4096));
}

size_t HeldDecisionWords(const CGroupedJob& job) {
  return job.decisionWords != 0 ? std::max<size_t>(job.decisionWords, 2) : DecisionWords(job.plan);
}

size_t ReservedDecisionWords(const CGroupedJob& job) { return HeldDecisionWords(job) + kStepWords; }

uint64_t MemoryPerThread(const CGroupedJob& job) { return ThreadStackBytes() + (GroupSlotBytes(job) + 1) / 2; }

uint64_t MemoryBesideThreads(const CGroupedJob& job) {
  const uint64_t structure = encoder::CSharedMatches::Memory(job.encoder.finder, 2) - 2 * ChunkRecordBytes(job);
  const uint64_t ringBesideGroups = CMirroredRing::AddressSpace(RingSizeFor(job, 0));
  // The serial stage holds up to kDrainSize bytes and one decision's more; its
  // vector doubles as it grows.
  return structure + ringBesideGroups + kBaseGroupSlots * GroupSlotBytes(job) + 4 * CSerialCoder::kDrainSize +
         kSerialStageFixed;
}

class CGroupedCoder::CPrepared {
 public:
  explicit CPrepared(const CGroupedJob& job)
      : job_(job), schedule_(job, GroupSlotsFor(ThreadsOf(job))), pool_(schedule_) {}

  CGroupedJob job_;
  CSchedule schedule_;
  CWorkerPool pool_;  // joined before the schedule goes
};

CGroupedCoder::CGroupedCoder() = default;
CGroupedCoder::~CGroupedCoder() = default;

EGroupedResult CGroupedCoder::Prepare(const CGroupedJob& job) {
  prepared_.reset();
  try {
    std::unique_ptr<CPrepared> prepared(new CPrepared(job));
    if (prepared->pool_.Start(ThreadsOf(job)) == 0) return EGroupedResult::kOutOfMemory;
    prepared_ = std::move(prepared);
    return EGroupedResult::kDone;
  } catch (const std::bad_alloc&) {
    // What was made, gone with the exception, has joined what it started.
    return EGroupedResult::kOutOfMemory;
  }
}

uint32_t CGroupedCoder::Threads() const { return prepared_ ? prepared_->pool_.Threads() : 0; }

EGroupedResult CGroupedCoder::Code(IGroupedIo& io) {
  return prepared_ ? CodeStream(prepared_->job_, prepared_->schedule_, io) : EGroupedResult::kFailed;
}

EGroupedResult CodeGrouped(const CGroupedJob& job, IGroupedIo& io) {
  CGroupedCoder coder;
  const EGroupedResult prepared = coder.Prepare(job);
  return prepared != EGroupedResult::kDone ? prepared : coder.Code(io);
}

}  // namespace grouped
