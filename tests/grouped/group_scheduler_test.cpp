// The grouped coding with plans of its own: groups of one chunk of the shared
// structure and more, read in small pieces, on one thread and on more threads
// than groups, with lists of decisions handed on in small pieces; every run
// gives the same bytes, which liblzma decodes to the input, and a group's
// matches reach back into the groups before it. A refusing reader, writer or
// progress stops the run, a stop request ends it, and what a pool thread raises
// in the middle of a run reaches the caller; the coder then codes again.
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

#include "encoder/shared_matches.h"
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

constexpr uint64_t kChunk = encoder::kSharedChunkSize;

// Odd literal and position bits, so that every group's model state shows. The
// dictionary is shorter than a chunk, so the structure gives back and reuses
// its nodes within every run.
CGroupedJob Job(uint64_t groupSize, uint32_t threads, bool endMarker, uint32_t dictionarySize = 1u << 16) {
  CGroupedJob job;
  job.encoder.shape = {1, 2, 1};
  job.encoder.finder.dictionarySize = dictionarySize;
  job.encoder.finder.niceLength = 64;
  job.endMarker = endMarker;
  job.plan.groupSize = groupSize;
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
    bool endMarker;
    uint32_t dictionarySize;
  } const cases[] = {
      {3000, kChunk, true, 1 << 16},                 // one short group
      {5 * kChunk + 77, kChunk, false, 1 << 16},     // groups of one chunk, the last one short
      {4 * kChunk, kChunk, true, 1 << 16},           // the input ends at a chunk's end
      {3 * kChunk + 5, 2 * kChunk, true, 3u << 19},  // a dictionary over more than one group
      {kChunk + 300, 3 * kChunk, false, 1 << 16},    // one group of two chunks
      {0, kChunk, true, 1 << 16},                    // nothing at all
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputSize) + " in groups of " + std::to_string(c.groupSize));
    const Bytes input = Input(c.inputSize);
    Bytes first;
    for (const uint32_t threads : {1u, 3u, 9u}) {
      const CGroupedJob job = Job(c.groupSize, threads, c.endMarker, c.dictionarySize);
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

// A group's matches reach into the groups before it: random bytes repeated a
// group later code to little more than once, which a group of its own history
// could not.
TEST(GroupScheduler, AGroupMatchesIntoTheGroupsBeforeIt) {
  Bytes input = korvane_test::MakeRandomBytes(3 * kChunk / 2, 5);
  input.insert(input.end(), input.begin(), input.end());
  for (const uint32_t threads : {1u, 4u}) {
    const CGroupedJob job = Job(kChunk, threads, false, 1u << 21);
    CMemoryIo io(input, SIZE_MAX);
    ASSERT_EQ(CodeGrouped(job, io), EGroupedResult::kDone);
    EXPECT_LT(io.output.size(), input.size() / 2 + input.size() / 50) << threads;
    EXPECT_TRUE(DecodeWithLiblzma(io.output, OptionsOf(job), input.size(), false) == input);
  }
}

TEST(GroupScheduler, SmallListsOfDecisionsGiveTheSameStream) {
  const Bytes input = Input(3 * kChunk + 1000);
  CGroupedJob job = Job(kChunk, 4, false);
  CMemoryIo whole(input, SIZE_MAX);
  ASSERT_EQ(CodeGrouped(job, whole), EGroupedResult::kDone);
  // Lists of a few decisions: every group's parse waits for the serial stage to
  // take each, its group at the front or not.
  for (const size_t words : {size_t{16}, size_t{256}, size_t{4096}}) {
    job.decisionWords = words;
    CMemoryIo pieces(input, SIZE_MAX);
    ASSERT_EQ(CodeGrouped(job, pieces), EGroupedResult::kDone) << words;
    EXPECT_TRUE(pieces.output == whole.output) << words;
  }
}

// The stop polls a test sets: from the given poll on, a stop is requested or a
// pool thread raises; the test's own thread never raises.
std::atomic<long> pollsLeft{-1};
std::thread::id testThread;
bool StopAfterPolls() { return pollsLeft.fetch_sub(1) == 0 || pollsLeft.load() < 0; }
bool RaiseInAWorkerAfterPolls() {
  if (std::this_thread::get_id() != testThread && pollsLeft.fetch_sub(1) <= 0) throw std::runtime_error("worker");
  return false;
}

TEST(GroupScheduler, AStopOrAThreadFailingPartWayEndsTheRunAndTheCoderGoesOn) {
  const Bytes input = Input(4 * kChunk);
  CGroupedJob job = Job(kChunk, 3, false);
  CMemoryIo reference(input, SIZE_MAX);
  ASSERT_EQ(CodeGrouped(job, reference), EGroupedResult::kDone);
  testThread = std::this_thread::get_id();
  for (const long polls : {0L, 3L, 12L, 200L}) {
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
  const CGroupedJob job = Job(kChunk, 3, false);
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
  const Bytes input = Input(3 * kChunk);
  const CGroupedJob job = Job(kChunk, 4, false);
  for (int refusing = 0; refusing < 3; refusing++) {
    CMemoryIo io(input, 4096);
    (refusing == 0 ? io.readsLeft : refusing == 1 ? io.writesLeft : io.progressLeft) = 3;
    EXPECT_EQ(CodeGrouped(job, io), EGroupedResult::kIoRefused) << refusing;
  }
}

}  // namespace
}  // namespace grouped
