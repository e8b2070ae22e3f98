#include "codec/grouped_encoder_backend.h"

#include <algorithm>
#include <new>

#include "base/stop_flag.h"
#include "codec/liblzma_encoder_backend.h"
#include "grouped/group_plan.h"
#include "grouped/group_scheduler.h"
#include "grouped/thread_budget.h"

namespace {

// The encoder's streams as the grouped coding sees them; the first failure is kept.
class CGroupedStreams final : public grouped::IGroupedIo {
 public:
  CGroupedStreams(IReadStream* in, COutBuffer& out, ICoderProgress* progress)
      : in_(in), out_(out), progress_(progress) {}

  bool Read(uint8_t* data, size_t size, size_t* got) override {
    uint32_t read = 0;
    const HRESULT result = in_->ReadPartial(data, static_cast<uint32_t>(std::min<size_t>(size, kLargestRead)), &read);
    *got = read;
    return Keep(result);
  }
  bool Write(const uint8_t* data, size_t size) override {
    try {
      out_.Put(data, size);
      return true;
    } catch (const COutBufferException& e) {
      return Keep(e.result);
    }
  }
  // Called every fraction of a second while the workers run, where reads and
  // writes come only between groups: the point where a stop request ends the run.
  bool Progress(uint64_t inSize, uint64_t outSize) override {
    if (StopRequested()) return Keep(E_ABORT);
    return !progress_ || Keep(progress_->ReportProgress(&inSize, &outSize));
  }

  HRESULT Failure() const { return failure_; }

 private:
  static constexpr size_t kLargestRead = size_t{1} << 30;

  bool Keep(HRESULT result) {
    if (result != S_OK && failure_ == S_OK) failure_ = result;
    return result == S_OK;
  }

  IReadStream* in_;
  COutBuffer& out_;
  ICoderProgress* progress_;
  HRESULT failure_ = S_OK;
};

grouped::CGroupedJob JobFor(const CEncoderSettings& settings, const uint64_t* inSize) {
  grouped::CGroupedJob job;
  job.options = LiblzmaOptions(settings, settings.dictionarySize);
  job.endMarker = settings.endMarker;
  job.plan = grouped::PlanGroups(settings.dictionarySize, inSize);
  job.allocator = LiblzmaPageAllocator();
  return job;
}

}  // namespace

bool CodesInGroups(const CEncoderSettings& settings, const uint64_t* inSize) {
  return !inSize || grouped::GroupCount(grouped::PlanGroups(settings.dictionarySize, inSize), *inSize) > 1;
}

uint32_t ResolvedThreadCount(uint32_t asked) { return asked != 0 ? asked : grouped::UsableProcessorCount(); }

uint32_t GroupedThreadCount(const CEncoderSettings& settings, const uint64_t* inSize) {
  grouped::CGroupedJob job = JobFor(settings, inSize);
  uint64_t threads = ResolvedThreadCount(settings.threads);
  if (inSize) threads = std::min(threads, std::max<uint64_t>(grouped::GroupCount(job.plan, *inSize), 1));
  const uint64_t available = grouped::AvailableMemory();
  const uint64_t beside = grouped::MemoryBesideThreads(job);
  return grouped::ThreadsThatFit(static_cast<uint32_t>(threads), grouped::MemoryPerThread(job),
                                 available > beside ? available - beside : 0);
}

HRESULT EncodeGrouped(const CEncoderSettings& settings, const uint64_t* inSize, IReadStream* in, COutBuffer& out,
                      ICoderProgress* progress) {
  grouped::CGroupedJob job = JobFor(settings, inSize);
  job.threads = GroupedThreadCount(settings, inSize);
  CGroupedStreams streams(in, out, progress);
  grouped::EGroupedResult result;
  try {
    result = grouped::CodeGrouped(job, streams);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  switch (result) {
    case grouped::EGroupedResult::kDone:
      out.Flush();
      return S_OK;
    case grouped::EGroupedResult::kStopped:
      return streams.Failure() != S_OK ? streams.Failure() : E_FAIL;
    case grouped::EGroupedResult::kOutOfMemory:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}
