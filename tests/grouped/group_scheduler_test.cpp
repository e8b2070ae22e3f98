// The scheduler with plans of its own: groups from one byte up, with and without
// priming, read in small pieces, on one thread and on more threads than groups,
// with lists of decisions handed on in small pieces; every run gives the same
// bytes, which liblzma decodes to the input; a refusing reader, writer or
// progress stops the run, a stop request ends it, and what a worker raises in
// the middle of a run reaches the caller; the coder then codes again.
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "grouped/group_scheduler.h"
#include "liblzma_raw_decode.h"
#include "test_data_generators.h"

// Allocations on the thread that arms this fail from the given one on (0: the
// next), so a test can fail each allocation of a call in turn.
thread_local long allocationsBeforeFailure = -1;
thread_local bool allocationFailed = false;

void* operator new(size_t size) {
  if (allocationsBeforeFailure == 0) {
    allocationFailed = true;
    throw std::bad_alloc();
  }
  if (allocationsBeforeFailure > 0) allocationsBeforeFailure--;
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace grouped {
namespace {

using Bytes = std::vector<uint8_t>;

class CMemoryIo final : public IGroupedIo {
 public:
  CMemoryIo(const Bytes& input, size_t piece) : input_(input), piece_(piece) {}

  bool Read(uint8_t* data, size_t size, size_t* got) override {
    *got = std::min({size, piece_, input_.size() - position_});
    if (*got != 0) std::memcpy(data, input_.data() + position_, *got);
    position_ += *got;
    return readsLeft-- != 0;
  }
  bool Write(const uint8_t* data, size_t size) override {
    output.insert(output.end(), data, data + size);
    return writesLeft-- != 0;
  }
  bool Progress(uint64_t, uint64_t) override { return progressLeft-- != 0; }

  Bytes output;
  long readsLeft = -1;  // negative: never refuse
  long writesLeft = -1;
  long progressLeft = -1;

 private:
  const Bytes& input_;
  size_t piece_;
  size_t position_ = 0;
};

// Odd literal and position bits, so that every group's model state shows.
CGroupedJob Job(uint64_t groupSize, uint32_t priming, uint32_t threads, bool endMarker) {
  CGroupedJob job;
  job.encoder.shape = {1, 2, 1};
  job.encoder.finder.dictionarySize = 1u << 16;
  job.encoder.finder.niceLength = 64;
  job.endMarker = endMarker;
  job.plan.groupSize = groupSize;
  job.plan.mostPrimed = priming;
  job.threads = threads;
  return job;
}

lzma_options_lzma OptionsOf(const CGroupedJob& job) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  options.lc = job.encoder.shape.lc;
  options.lp = job.encoder.shape.lp;
  options.pb = job.encoder.shape.pb;
  options.dict_size = job.encoder.finder.dictionarySize;
  return options;
}

Bytes Input(size_t size) {
  Bytes data = korvane_test::MakeTextBytes(size / 2, 3);
  const Bytes noise = korvane_test::MakeRandomBytes(size / 4, 4);
  data.insert(data.end(), noise.begin(), noise.end());
  data.insert(data.end(), data.begin(), data.begin() + static_cast<ptrdiff_t>(size - data.size()));
  return data;
}

TEST(GroupScheduler, AnyPlanGivesOneStreamWhateverTheThreads) {
  struct PlanCase {
    size_t inputSize;
    uint64_t groupSize;
    uint32_t priming;
    bool endMarker;
  } const cases[] = {
      {3000, 1, 0, true},             // one-byte groups, nothing primed
      {3000, 7, 1 << 16, false},      // groups shorter than their priming
      {200000, 4096, 0, false},       // no priming
      {200000, 5000, 4096, true},     // part of the dictionary
      {200000, 65536, 1 << 16, false},
      {200000, 300000, 1 << 16, true},  // one group
      {0, 4096, 4096, true},          // nothing at all
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputSize) + " in groups of " + std::to_string(c.groupSize));
    const Bytes input = Input(c.inputSize);
    Bytes first;
    for (const uint32_t threads : {1u, 3u, 9u}) {
      const CGroupedJob job = Job(c.groupSize, c.priming, threads, c.endMarker);
      CMemoryIo io(input, threads == 3 ? 333 : SIZE_MAX);
      ASSERT_EQ(CodeGrouped(job, io), EGroupedResult::kDone);
      if (threads == 1) {
        first = io.output;
        EXPECT_TRUE(DecodeWithLiblzma(first, OptionsOf(job), input.size(), job.endMarker) == input);
      } else {
        EXPECT_TRUE(io.output == first) << threads << " threads";
      }
    }
  }
}

TEST(GroupScheduler, SmallListsOfDecisionsGiveTheSameStream) {
  const Bytes input = Input(300000);
  CGroupedJob job = Job(40000, 1 << 16, 4, false);
  CMemoryIo whole(input, SIZE_MAX);
  ASSERT_EQ(CodeGrouped(job, whole), EGroupedResult::kDone);
  // Lists of a few decisions: every worker waits for the serial stage to take
  // each, its group at the front or not.
  for (const size_t words : {size_t{16}, size_t{256}, size_t{4096}}) {
    job.decisionWords = words;
    CMemoryIo pieces(input, SIZE_MAX);
    ASSERT_EQ(CodeGrouped(job, pieces), EGroupedResult::kDone) << words;
    EXPECT_TRUE(pieces.output == whole.output) << words;
  }
}

// The stop polls a test sets: from the given poll on, a stop is requested or a
// worker raises; the test's own thread never raises.
std::atomic<long> pollsLeft{-1};
std::thread::id testThread;
bool StopAfterPolls() { return pollsLeft.fetch_sub(1) == 0 || pollsLeft.load() < 0; }
bool RaiseInAWorkerAfterPolls() {
  if (std::this_thread::get_id() != testThread && pollsLeft.fetch_sub(1) <= 0) throw std::runtime_error("worker");
  return false;
}

TEST(GroupScheduler, AStopOrAWorkerFailingPartWayEndsTheRunAndTheCoderGoesOn) {
  const Bytes input = Input(400000);
  CGroupedJob job = Job(16384, 4096, 3, false);
  CMemoryIo reference(input, SIZE_MAX);
  ASSERT_EQ(CodeGrouped(job, reference), EGroupedResult::kDone);
  testThread = std::this_thread::get_id();
  for (const long polls : {0L, 3L, 12L}) {
    SCOPED_TRACE(polls);
    CGroupedCoder coder;
    job.stopRequested = &StopAfterPolls;
    pollsLeft = polls;
    ASSERT_EQ(coder.Prepare(job), EGroupedResult::kDone);
    CMemoryIo stopped(input, SIZE_MAX);
    EXPECT_EQ(coder.Code(stopped), EGroupedResult::kStopRequested);

    job.stopRequested = &RaiseInAWorkerAfterPolls;
    pollsLeft = polls;
    ASSERT_EQ(coder.Prepare(job), EGroupedResult::kDone);
    CMemoryIo failed(input, SIZE_MAX);
    EXPECT_THROW(coder.Code(failed), std::runtime_error);
    // The same threads code the next stream in full.
    pollsLeft = 1L << 40;
    CMemoryIo again(input, SIZE_MAX);
    EXPECT_EQ(coder.Code(again), EGroupedResult::kDone);
    EXPECT_TRUE(again.output == reference.output);
  }
}

TEST(GroupScheduler, EveryAllocationThatFailsInPrepareIsAMemoryFailure) {
  // Each allocation of Prepare fails in turn, the threads' own among them, until
  // none is left to fail: each ends as kOutOfMemory with nothing left running.
  const CGroupedJob job = Job(8192, 4096, 3, false);
  for (long allocations = 0;; allocations++) {
    SCOPED_TRACE(allocations);
    CGroupedCoder coder;
    allocationsBeforeFailure = allocations;
    allocationFailed = false;
    EGroupedResult result = EGroupedResult::kFailed;
    EXPECT_NO_THROW(result = coder.Prepare(job));
    allocationsBeforeFailure = -1;
    if (!allocationFailed) {
      EXPECT_EQ(result, EGroupedResult::kDone);
      EXPECT_EQ(coder.Threads(), 3u);
      break;
    }
    EXPECT_EQ(result, EGroupedResult::kOutOfMemory);
    EXPECT_EQ(coder.Threads(), 0u);
  }
}

TEST(GroupScheduler, ARefusingCallStopsTheRun) {
  const Bytes input = Input(200000);
  const CGroupedJob job = Job(8192, 4096, 4, false);
  for (int refusing = 0; refusing < 3; refusing++) {
    CMemoryIo io(input, SIZE_MAX);
    (refusing == 0 ? io.readsLeft : refusing == 1 ? io.writesLeft : io.progressLeft) = 3;
    EXPECT_EQ(CodeGrouped(job, io), EGroupedResult::kIoRefused) << refusing;
  }
}

}  // namespace
}  // namespace grouped
