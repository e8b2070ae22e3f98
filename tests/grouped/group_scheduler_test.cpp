// The scheduler with plans of its own: groups from one byte up, with and without
// priming, read in small pieces, on one thread and on more threads than groups;
// every run gives the same bytes, which liblzma decodes to the input; a refusing
// reader, writer or progress stops the run.
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "grouped/group_scheduler.h"
#include "liblzma_raw_decode.h"
#include "test_data_generators.h"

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

CGroupedJob Job(uint64_t groupSize, uint32_t priming, uint32_t threads, bool endMarker) {
  CGroupedJob job;
  lzma_lzma_preset(&job.options, 1);
  job.options.dict_size = 1u << 16;
  job.options.lc = 1;
  job.options.lp = 2;
  job.options.pb = 1;
  job.endMarker = endMarker;
  job.plan.groupSize = groupSize;
  job.plan.mostPrimed = priming;
  job.threads = threads;
  return job;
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
        EXPECT_TRUE(DecodeWithLiblzma(first, job.options, input.size(), job.endMarker) == input);
      } else {
        EXPECT_TRUE(io.output == first) << threads << " threads";
      }
    }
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
