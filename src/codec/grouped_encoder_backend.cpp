/*
 * Runs the grouped coder behind the encoder's back-end interface. Settings become a job, its
 * thread count is cut to the groups and the memory there are, and the coder built for it is kept
 * for the next run. Encode goes through Prepare, which returns at once when the kept job matches.
 * The coder reads, writes and reports through an adapter that turns results and exceptions into
 * true or false and remembers the first failure, from which the final HRESULT is taken.
 */
#include "codec/grouped_encoder_backend.h"

#include <algorithm>

#include "codec/own_encoder_backend.h"
#include "grouped/group_plan.h"
#include "grouped/group_scheduler.h"
#include "grouped/thread_budget.h"

namespace {

// The encoder's streams as the grouped coding sees them; the first failure of a
// stream or of the progress is the one reported.
class CGroupedStreams final : public grouped::IGroupedIo {
 public:
  CGroupedStreams(IReadStream* in, COutBuffer& out, ICoderProgress* progress)
      : in_(in), out_(out), progress_(progress) {}

  bool Read(uint8_t* data, size_t size, size_t* got) override {
    uint32_t read = 0;
    // The cap of 1 GiB keeps the cast to 32 bits exact: a size of 4 GiB would otherwise become 0.
    // A larger request is thus answered in part, with the count in got.
    const HRESULT result = in_->ReadPartial(data, static_cast<uint32_t>(std::min<size_t>(size, kLargestRead)), &read);
    *got = read;
    return Passed(result);
  }
  bool Write(const uint8_t* data, size_t size) override {
    // The interface reports failure as false, so the exception ends here and its result is kept
    // for ResultOf.
    try {
      out_.Put(data, size);
      return true;
    } catch (const COutBufferException& e) {
      return Passed(e.result);
    }
  }
  // Called every fraction of a second while the workers run, where reads and
  // writes come only between groups: the point where a stop request ends the run.
  bool Progress(uint64_t inSize, uint64_t outSize) override {
    return !progress_ || Passed(progress_->ReportProgress(&inSize, &outSize));
  }

  HRESULT FirstFailure() const { return failure_; }

 private:
  static constexpr size_t kLargestRead = size_t{1} << 30;

  // True for S_OK; a failure is noted unless one came before it.
  bool Passed(HRESULT result) {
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
  // The full dictionary size is used, not the input's window size, so inputs of different lengths
  // give the same encoder settings and can share a kept coder.
  job.encoder = OwnEncoderSettings(settings, settings.dictionarySize);
  job.endMarker = settings.endMarker;
  job.plan = grouped::PlanGroups();
  return job;
}

// Decides whether a kept coder can serve a new job. The memory limit and the count asked for
// matter only through the resulting thread count. A job field that shapes the coder has to be
// compared here, or Prepare would go on using a coder built for its old value.
bool SameThreads(const grouped::CGroupedJob& a, const grouped::CGroupedJob& b) {
  const encoder::CStreamEncoderSettings& x = a.encoder;
  const encoder::CStreamEncoderSettings& y = b.encoder;
  return x.shape.lc == y.shape.lc && x.shape.lp == y.shape.lp && x.shape.pb == y.shape.pb &&
         x.finder.kind == y.finder.kind && x.finder.dictionarySize == y.finder.dictionarySize &&
         x.finder.niceLength == y.finder.niceLength && x.finder.depth == y.finder.depth && x.parser == y.parser &&
         a.endMarker == b.endMarker && a.plan.groupSize == b.plan.groupSize &&
         a.threads == b.threads;
}

HRESULT ResultOf(grouped::EGroupedResult result, const CGroupedStreams& streams) {
  switch (result) {
    case grouped::EGroupedResult::kDone:
      return S_OK;
    case grouped::EGroupedResult::kIoRefused:
      // A refusal without a noted result must still not pass for success, hence E_FAIL.
      return streams.FirstFailure() != S_OK ? streams.FirstFailure() : E_FAIL;
    case grouped::EGroupedResult::kStopRequested:
      return E_ABORT;
    case grouped::EGroupedResult::kOutOfMemory:
      return E_OUTOFMEMORY;
    case grouped::EGroupedResult::kFailed:
      FailRefusedDecision();
  }
  return E_FAIL;
}

}  // namespace

// The job stays beside the coder built from it, as the record SameThreads compares the next job
// with.
struct CGroupedEncoderBackend::CPrepared {
  grouped::CGroupedJob job;
  grouped::CGroupedCoder coder;
};

bool CodesInGroups(const uint64_t* inSize) {
  // Without a size the groups cannot be counted, so the input is taken to need several.
  return !inSize || grouped::GroupCount(grouped::PlanGroups(), *inSize) > 1;
}

uint32_t ResolvedThreadCount(uint32_t asked) {
  return std::min(asked != 0 ? asked : grouped::UsableProcessorCount(), grouped::kMostThreads);
}

uint64_t GroupedOneThreadMemory(const CEncoderSettings& settings, const uint64_t* inSize) {
  const grouped::CGroupedJob job = JobFor(settings, inSize);
  return grouped::MemoryBesideThreads(job) + grouped::MemoryPerThread(job);
}

uint32_t GroupedThreadCount(const CEncoderSettings& settings, const uint64_t* inSize) {
  const grouped::CGroupedJob job = JobFor(settings, inSize);
  uint64_t threads = ResolvedThreadCount(settings.threads);
  // No more threads than groups: 16 asked for and 3 groups give 3. The lower bound of 1 keeps an
  // input with no groups from asking for no thread at all.
  if (inSize) threads = std::min(threads, std::max<uint64_t>(grouped::GroupCount(job.plan, *inSize), 1));
  const uint64_t beside = grouped::MemoryBesideThreads(job);
  const uint64_t limit = settings.memoryLimit;
  // The memory shared by the threads comes off the limit first: with a limit of 100 MiB and 40
  // beside the threads, 60 are left to divide. A limit below the shared part gives 0, where the
  // unsigned subtraction would wrap to a huge allowance.
  return grouped::ThreadsThatFit(static_cast<uint32_t>(threads), grouped::MemoryPerThread(job),
                                 limit > beside ? limit - beside : 0);
}

CGroupedEncoderBackend::CGroupedEncoderBackend() = default;
CGroupedEncoderBackend::~CGroupedEncoderBackend() = default;

HRESULT CGroupedEncoderBackend::Prepare(const CEncoderSettings& settings, const CInputShape& input) {
  const uint64_t* inSize = input.inSize;
  grouped::CGroupedJob job = JobFor(settings, inSize);
  job.threads = GroupedThreadCount(settings, inSize);
  if (prepared_ && SameThreads(prepared_->job, job)) return S_OK;
  // The old threads and buffers go before new ones are built, so both sets are never held at once.
  // A failure from here on leaves nothing kept, and the next call builds afresh.
  prepared_.reset();
  // Even one thread is refused where it does not fit: it would fail later, with
  // part of the output written.
  if (GroupedOneThreadMemory(settings, inSize) > settings.memoryLimit) return E_OUTOFMEMORY;
  // Held locally until the coder is ready, so a half-built one is never found by the comparison
  // above.
  std::unique_ptr<CPrepared> prepared(new CPrepared);
  prepared->job = job;
  const grouped::EGroupedResult result = prepared->coder.Prepare(job);
  if (result != grouped::EGroupedResult::kDone) {
    return result == grouped::EGroupedResult::kOutOfMemory ? E_OUTOFMEMORY : E_FAIL;
  }
  prepared_ = std::move(prepared);
  return S_OK;
}

HRESULT CGroupedEncoderBackend::Encode(const CEncoderSettings& settings, const CInputShape& input, IReadStream* in,
                                       COutBuffer& out, ICoderProgress* progress) {
  const HRESULT prepared = Prepare(settings, input);
  if (prepared != S_OK) return prepared;
  CGroupedStreams streams(in, out, progress);
  const HRESULT result = ResultOf(prepared_->coder.Code(streams), streams);
  // Only a finished stream is flushed here. This flush is outside the adapter, so its
  // COutBufferException reaches the caller.
  if (result == S_OK) out.Flush();
  return result;
}
