#include "grouped/group_scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/block_alloc.h"
#include "base/thread_start.h"
#include "grouped/decision_decoder.h"
#include "grouped/liblzma_failure.h"
#include "grouped/serial_coder.h"
#include "grouped/thread_budget.h"

namespace grouped {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// A worker hands its group to liblzma this much at a time, so that the parsed
// count moves and a stop is seen within a step.
constexpr size_t kParseStep = size_t{1} << 20;
// A worker's window on its group's stream: the decisions are read out of it
// while liblzma writes, so it holds only the bytes not yet read.
constexpr size_t kStreamBufferSize = size_t{1} << 20;
constexpr std::chrono::milliseconds kProgressInterval{200};
// What a page block costs beyond its size at most: its header page and, from
// 2 MiB on, the huge page it is aligned to.
constexpr uint64_t kPageBlockSlack = 2 * kMiB + 4096;
// liblzma's encoder takes six blocks through the allocator (measured); counted
// with room to spare.
constexpr uint64_t kEncoderBlocks = 8;
// The serial stage's model, range coder and the small things of the pool.
constexpr uint64_t kSerialStageFixed = 2 * kMiB;

EGroupedResult FailureOf(lzma_ret ret) {
  return IsLiblzmaMemoryFailure(ret) ? EGroupedResult::kOutOfMemory : EGroupedResult::kFailed;
}

CModelShape ShapeOf(const lzma_options_lzma& options) { return CModelShape{options.lc, options.lp, options.pb}; }

uint32_t ThreadsOf(const CGroupedJob& job) { return std::clamp(job.threads, 1u, kMostThreads); }

size_t WordsOf(const CGroupedJob& job) {
  return job.decisionWords != 0 ? std::max<size_t>(job.decisionWords, 2) : DecisionWords(job.plan);
}

// A list of decisions grows by doubling up to its limit, a power of two; while it
// moves to its last block, the one before is alive beside it.
uint64_t DecisionListBytes(const CGroupedJob& job) { return WordsOf(job) / 2 * 3 * sizeof(uint32_t); }

uint64_t BlockBytes(const CGroupedJob& job) { return job.options.dict_size + job.plan.groupSize; }

// One group in flight: the bytes before it (up to a dictionary) and its own bytes
// in one block, and the decisions its worker found in it so far.
struct CGroup {
  const uint8_t* Data() const { return block + heldBefore; }

  uint8_t* block = nullptr;  // the pool's, BlockBytes long
  uint64_t start = 0;
  size_t heldBefore = 0;
  size_t size = 0;
  CDecisionList decisions;
  // Guarded by the pool's mutex.
  bool listReady = false;  // decisions is full and waits for the serial stage
  bool finished = false;   // decisions holds the rest of the group
  EGroupedResult result = EGroupedResult::kDone;
  std::exception_ptr raised;
};

struct CWorker {
  CWorker() = default;
  CWorker(const CWorker&) = delete;
  CWorker& operator=(const CWorker&) = delete;
  ~CWorker() {
    lzma_end(&stream);
    FreePages(coded);
  }

  lzma_stream stream = LZMA_STREAM_INIT;
  uint8_t* coded = nullptr;  // kStreamBufferSize
  std::thread thread;
};

// The serial stage's output, written as it comes; counts what it wrote.
class CSerialOutput final : public ISerialOutput {
 public:
  explicit CSerialOutput(IGroupedIo& io) : io_(io) {}

  bool Take(std::vector<uint8_t>& bytes) override {
    if (bytes.empty()) return true;
    if (!io_.Write(bytes.data(), bytes.size())) return false;
    written_ += bytes.size();
    bytes.clear();
    return true;
  }
  uint64_t Written() const { return written_; }

 private:
  IGroupedIo& io_;
  uint64_t written_ = 0;
};

}  // namespace

size_t DecisionWords(const CGroupPlan& plan) {
  const uint64_t wanted = std::max<uint64_t>(plan.groupSize / 8 * 3, 4096);
  uint64_t words = 1;
  while (words < wanted) words <<= 1;
  return static_cast<size_t>(words);
}

uint64_t MemoryPerThread(const CGroupedJob& job) {
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, const_cast<lzma_options_lzma*>(&job.options)},
                                 {LZMA_VLI_UNKNOWN, nullptr}};
  const uint64_t encoder = lzma_raw_encoder_memusage(filters);
  const uint64_t encoderBytes = (encoder == UINT64_MAX ? 0 : encoder) + kEncoderBlocks * kPageBlockSlack;
  const uint64_t groupShare = BlockBytes(job) + kPageBlockSlack + DecisionListBytes(job);
  return encoderBytes + kStreamBufferSize + kPageBlockSlack + ThreadStackBytes() + groupShare;
}

uint64_t MemoryBesideThreads(const CGroupedJob& job) {
  // The group read ahead and the one last coded hold no decisions, but the
  // serial stage's group may hold its list beside the threads' ones. The serial
  // stage holds up to kDrainSize bytes and one decision's more; its vector
  // doubles like the lists do.
  return 2 * (BlockBytes(job) + kPageBlockSlack) + DecisionListBytes(job) + 4 * CSerialCoder::kDrainSize +
         kSerialStageFixed;
}

class CGroupedCoder::CPool {
 public:
  explicit CPool(const CGroupedJob& job)
      : job_(job), threads_(ThreadsOf(job)), slots_(ThreadsOf(job) + 2), groups_(new CGroup[slots_]),
        workers_(new CWorker[threads_]) {}
  CPool(const CPool&) = delete;
  CPool& operator=(const CPool&) = delete;
  ~CPool() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    NotifyAll();
    for (uint32_t i = 0; i < started_; i++) workers_[i].thread.join();
    for (size_t i = 0; i < slots_; i++) FreePages(groups_[i].block);
  }

  EGroupedResult Prepare() {
    for (size_t i = 0; i < slots_; i++) {
      groups_[i].block = static_cast<uint8_t*>(AllocPages(static_cast<size_t>(BlockBytes(job_))));
      if (!groups_[i].block) return EGroupedResult::kOutOfMemory;
    }
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &job_.options}, {LZMA_VLI_UNKNOWN, nullptr}};
    for (uint32_t i = 0; i < threads_; i++) {
      CWorker& worker = workers_[i];
      worker.coded = static_cast<uint8_t*>(AllocPages(kStreamBufferSize));
      if (!worker.coded) return EGroupedResult::kOutOfMemory;
      worker.stream.allocator = job_.allocator;
      const lzma_ret ret = lzma_raw_encoder(&worker.stream, filters);
      if (ret != LZMA_OK) return FailureOf(ret);
    }
    try {
      while (started_ < threads_) {
        workers_[started_].thread = StartThread([this, i = started_] { Work(workers_[i]); });
        started_++;
      }
    } catch (const std::system_error&) {
    }
    return started_ > 0 ? EGroupedResult::kDone : EGroupedResult::kOutOfMemory;
  }

  uint32_t Threads() const { return started_; }

  EGroupedResult Code(IGroupedIo& io) {
    const CWorkLeft workLeft(*this);
    {
      // The last Code left every worker idle.
      const std::lock_guard<std::mutex> lock(mutex_);
      submitted_ = 0;
      taken_ = 0;
    }
    parsed_.store(0, std::memory_order_relaxed);
    CSerialOutput output(io);
    CSerialCoder serial(ShapeOf(job_.options), job_.options.dict_size, &output);
    const uint64_t mostInFlight = uint64_t{started_} + 1;
    uint64_t read = 0;   // the groups read so far
    uint64_t front = 0;  // the first group not yet coded by the serial stage
    bool ended = false;
    for (;;) {
      while (!ended && read - front < mostInFlight) {
        CGroup& group = Slot(read);
        const EGroupedResult result = ReadGroup(io, read > 0 ? &Slot(read - 1) : nullptr, group, &ended);
        if (result != EGroupedResult::kDone) return result;
        if (group.size == 0) break;
        Submit(read++);
      }
      if (front == read) break;
      const EGroupedResult result = Serialize(Slot(front), serial, io, output);
      if (result != EGroupedResult::kDone) return result;
      front++;
    }
    serial.Finish(job_.endMarker);
    return output.Take(serial.Output()) ? EGroupedResult::kDone : EGroupedResult::kIoRefused;
  }

 private:
  // On every way out of Code: groups not yet taken are dropped, and the workers
  // give up the ones they have, so that no worker touches a group afterwards.
  class CWorkLeft {
   public:
    explicit CWorkLeft(CPool& pool) : pool_(pool) {}
    ~CWorkLeft() { pool_.Abandon(); }
    CWorkLeft(const CWorkLeft&) = delete;
    CWorkLeft& operator=(const CWorkLeft&) = delete;

   private:
    CPool& pool_;
  };

  CGroup& Slot(uint64_t index) { return groups_[index % slots_]; }

  void NotifyAll() {
    workCv_.notify_all();
    doneCv_.notify_all();
    listCv_.notify_all();
  }

  void Abandon() {
    std::unique_lock<std::mutex> lock(mutex_);
    abandoning_ = true;
    taken_ = submitted_;
    lock.unlock();
    NotifyAll();
    lock.lock();
    doneCv_.wait(lock, [this] { return busy_ == 0; });
    abandoning_ = false;
  }

  void Submit(uint64_t index) {
    CGroup& group = Slot(index);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      group.listReady = false;
      group.finished = false;
      group.result = EGroupedResult::kDone;
      group.raised = nullptr;
      submitted_ = index + 1;
    }
    workCv_.notify_one();
  }

  // Reads the group after previous (null for the first) into group: the bytes
  // before it from previous's block, then up to a group's length from io. Sets
  // ended once io has no more.
  EGroupedResult ReadGroup(IGroupedIo& io, const CGroup* previous, CGroup& group, bool* ended) {
    group.start = previous ? previous->start + previous->size : 0;
    group.heldBefore = static_cast<size_t>(std::min<uint64_t>(job_.options.dict_size, group.start));
    group.size = 0;
    const size_t length = static_cast<size_t>(job_.plan.groupSize);
    if (previous) {
      std::memcpy(group.block, previous->Data() + previous->size - group.heldBefore, group.heldBefore);
    }
    uint8_t* data = group.block + group.heldBefore;
    while (group.size < length) {
      if (job_.stopRequested()) return EGroupedResult::kStopRequested;
      size_t got = 0;
      if (!io.Read(data + group.size, length - group.size, &got)) return EGroupedResult::kIoRefused;
      if (got == 0) {
        *ended = true;
        break;
      }
      group.size += got;
    }
    return EGroupedResult::kDone;
  }

  // Codes group's decisions with the serial coder as its worker hands them on.
  EGroupedResult Serialize(CGroup& group, CSerialCoder& serial, IGroupedIo& io, CSerialOutput& output) {
    const uint8_t* here = group.Data();
    for (;;) {
      if (job_.stopRequested()) return EGroupedResult::kStopRequested;
      std::unique_lock<std::mutex> lock(mutex_);
      if (!doneCv_.wait_for(lock, kProgressInterval, [&group] { return group.listReady || group.finished; })) {
        lock.unlock();
        if (!io.Progress(Parsed(), output.Written())) return EGroupedResult::kIoRefused;
        continue;
      }
      if (group.raised) std::rethrow_exception(group.raised);
      if (group.result != EGroupedResult::kDone) return group.result;
      const bool last = group.finished;
      lock.unlock();
      switch (serial.Code(here, group.decisions, &here)) {
        case ESerialResult::kCoded:
          break;
        case ESerialResult::kBrokenContract:
          return EGroupedResult::kFailed;
        case ESerialResult::kOutputRefused:
          return EGroupedResult::kIoRefused;
      }
      // What a list coded to goes out at once, however little it is.
      if (!output.Take(serial.Output()) || !io.Progress(Parsed(), output.Written())) {
        return EGroupedResult::kIoRefused;
      }
      if (last) {
        // The list's memory goes back at once: only the groups a worker has
        // not yet handed over hold decisions.
        group.decisions = CDecisionList();
        return here == group.Data() + group.size ? EGroupedResult::kDone : EGroupedResult::kFailed;
      }
      lock.lock();
      group.listReady = false;
      lock.unlock();
      listCv_.notify_all();
    }
  }

  uint64_t Parsed() const { return parsed_.load(std::memory_order_relaxed); }

  void Work(CWorker& worker) {
    for (;;) {
      CGroup* group;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        workCv_.wait(lock, [this] { return closing_ || taken_ < submitted_; });
        if (closing_) return;
        group = &Slot(taken_++);
        busy_++;
      }
      EGroupedResult result = EGroupedResult::kFailed;
      std::exception_ptr raised;
      try {
        result = Parse(worker, *group);
      } catch (...) {
        raised = std::current_exception();
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        group->result = result;
        group->raised = raised;
        group->finished = true;
        busy_--;
      }
      doneCv_.notify_all();
    }
  }

  // True when the worker is to give its group up.
  bool GivingUp() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return abandoning_ || closing_;
  }

  // Hands group's full list to the serial stage and waits until it took it.
  // False when the group is given up meanwhile.
  bool HandOn(CGroup& group) {
    std::unique_lock<std::mutex> lock(mutex_);
    group.listReady = true;
    doneCv_.notify_all();
    listCv_.wait(lock, [this, &group] { return !group.listReady || abandoning_ || closing_; });
    return !group.listReady;
  }

  // Codes the group through the worker's encoder and reads its decisions back as
  // the stream grows, handing full lists on.
  EGroupedResult Parse(CWorker& worker, CGroup& group) {
    lzma_options_lzma options = job_.options;
    const size_t primed = std::min<size_t>(group.heldBefore, job_.plan.mostPrimed);
    options.preset_dict = primed > 0 ? group.Data() - primed : nullptr;
    options.preset_dict_size = static_cast<uint32_t>(primed);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream& stream = worker.stream;
    const lzma_ret started = lzma_raw_encoder(&stream, filters);
    if (started != LZMA_OK) return FailureOf(started);

    const CGroupView view{group.Data(), primed, group.size};
    CDecisionLimits limits;
    limits.words = WordsOf(job_);
    CDecisionReader reader(ShapeOf(job_.options), job_.options.dict_size, view, group.decisions, limits);
    size_t fed = 0;
    size_t held = 0;  // the stream's bytes in worker.coded the reader has not taken
    for (;;) {
      if (job_.stopRequested()) return EGroupedResult::kStopRequested;
      if (GivingUp()) return EGroupedResult::kFailed;
      if (stream.avail_in == 0 && fed < group.size) {
        const size_t step = std::min(kParseStep, group.size - fed);
        stream.next_in = group.Data() + fed;
        stream.avail_in = step;
        fed += step;
        parsed_.fetch_add(step, std::memory_order_relaxed);
      }
      stream.next_out = worker.coded + held;
      stream.avail_out = kStreamBufferSize - held;
      const lzma_ret ret = lzma_code(&stream, fed == group.size ? LZMA_FINISH : LZMA_RUN);
      if (ret != LZMA_OK && ret != LZMA_STREAM_END) return FailureOf(ret);
      held = static_cast<size_t>(stream.next_out - worker.coded);
      for (;;) {
        const EReadState state = reader.Decode(worker.coded, held, ret == LZMA_STREAM_END);
        std::memmove(worker.coded, worker.coded + reader.Taken(), held - reader.Taken());
        held -= reader.Taken();
        if (state == EReadState::kFailed) return EGroupedResult::kFailed;
        if (state == EReadState::kDone) return EGroupedResult::kDone;
        if (state == EReadState::kWantsMore) break;
        if (!HandOn(group)) return EGroupedResult::kFailed;
        reader.NextList(group.decisions);
      }
    }
  }

  CGroupedJob job_;
  const uint32_t threads_;
  const size_t slots_;  // one group more than can be in flight: the last one coded
  std::unique_ptr<CGroup[]> groups_;
  std::unique_ptr<CWorker[]> workers_;
  uint32_t started_ = 0;
  std::mutex mutex_;
  std::condition_variable workCv_;  // a group was submitted, or the pool closes
  std::condition_variable doneCv_;  // a list is ready, a group finished, or a worker went idle
  std::condition_variable listCv_;  // the serial stage took a list
  uint64_t submitted_ = 0;  // guarded by mutex_, as are the three below
  uint64_t taken_ = 0;
  uint32_t busy_ = 0;
  bool abandoning_ = false;
  bool closing_ = false;
  std::atomic<uint64_t> parsed_{0};
};

CGroupedCoder::CGroupedCoder() = default;
CGroupedCoder::~CGroupedCoder() = default;

EGroupedResult CGroupedCoder::Prepare(const CGroupedJob& job) {
  pool_.reset();
  std::unique_ptr<CPool> pool(new CPool(job));
  const EGroupedResult result = pool->Prepare();
  if (result == EGroupedResult::kDone) pool_ = std::move(pool);
  return result;
}

uint32_t CGroupedCoder::Threads() const { return pool_ ? pool_->Threads() : 0; }

EGroupedResult CGroupedCoder::Code(IGroupedIo& io) {
  return pool_ ? pool_->Code(io) : EGroupedResult::kFailed;
}

EGroupedResult CodeGrouped(const CGroupedJob& job, IGroupedIo& io) {
  CGroupedCoder coder;
  const EGroupedResult prepared = coder.Prepare(job);
  return prepared != EGroupedResult::kDone ? prepared : coder.Code(io);
}

}  // namespace grouped
