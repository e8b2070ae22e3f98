#include "grouped/group_scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/block_alloc.h"
#include "base/thread_start.h"
#include "encoder/match_finder.h"
#include "grouped/serial_coder.h"
#include "grouped/thread_budget.h"

namespace grouped {

using namespace lzma;

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// A worker parses this much of its group between two looks at the stop flag and
// at the serial stage: the pieces it hands on are about this long.
constexpr uint64_t kParseStep = uint64_t{256} << 10;
// The most words a worker appends between two looks at its list: a step of
// parsing and the pass that ends it (a pass covers at most a few thousand bytes),
// two words a byte at most.
constexpr size_t kStepWords = 2 * (kParseStep + 8192);
constexpr std::chrono::milliseconds kProgressInterval{200};
// What a page block costs beyond its size at most: its header page and, from
// 2 MiB on, the huge page it is aligned to.
constexpr uint64_t kPageBlockSlack = 2 * kMiB + 4096;
// The finder takes two page blocks (window, tables).
constexpr uint64_t kFinderBlocks = 2;
// A worker's parser (its optimum nodes and price tables), its model and the
// range coder it follows its decisions with; measured below a MiB.
constexpr uint64_t kParserBytes = 2 * kMiB;
// The serial stage's model, range coder and the small things of the pool.
constexpr uint64_t kSerialStageFixed = 2 * kMiB;

uint32_t ThreadsOf(const CGroupedJob& job) { return std::clamp(job.threads, 1u, kMostThreads); }

uint32_t DictionaryOf(const CGroupedJob& job) { return job.encoder.finder.dictionarySize; }

size_t WordsOf(const CGroupedJob& job) {
  return job.decisionWords != 0 ? std::max<size_t>(job.decisionWords, 2) : DecisionWords(job.plan);
}

uint64_t DecisionListBytes(const CGroupedJob& job) { return ReservedDecisionWords(job) * sizeof(uint32_t); }

uint64_t BlockBytes(const CGroupedJob& job) { return DictionaryOf(job) + job.plan.groupSize; }

// One group in flight: the bytes before it (up to a dictionary) and its own bytes
// in one block, and the piece of decisions its worker handed on last.
struct CGroup {
  const uint8_t* Data() const { return block + heldBefore; }

  uint8_t* block = nullptr;  // the pool's, BlockBytes long
  uint64_t start = 0;
  size_t heldBefore = 0;
  size_t size = 0;
  CDecisionList handed;  // the worker's while listReady is false, the serial stage's while true
  // Guarded by the pool's mutex.
  bool listReady = false;  // handed waits for the serial stage
  bool finished = false;   // the worker handed on its last piece
  EGroupedResult result = EGroupedResult::kDone;
  std::exception_ptr raised;
};

struct CWorker {
  std::unique_ptr<encoder::CMatchFinder> finder;  // restarted for each group
  CDecisionList decisions;  // found and not yet handed on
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

// Takes a worker's decisions pass by pass: codes them into the worker's own model,
// whose prices the parser reads for the next pass, and keeps them for the serial
// stage. The coded bytes are of no use and dropped.
class CGroupSink final : public encoder::IDecisionSink {
 public:
  CGroupSink(const CGroupedJob& job, uint64_t start, CDecisionList& kept)
      : tracker_(job.encoder.shape, DictionaryOf(job), nullptr, start), kept_(kept) {}

  void Code(const CInputSpan& span, const CDecisionList& decisions) override {
    if (tracker_.CodeWhole(span, decisions) != ESerialResult::kCoded) broken_ = true;
    tracker_.Output().clear();
    kept_.Append(decisions);
  }
  const CLzmaModel& Model() const { return tracker_.Model(); }
  bool Broken() const { return broken_; }

 private:
  CSerialCoder tracker_;
  CDecisionList& kept_;
  bool broken_ = false;
};

}  // namespace

size_t DecisionWords(const CGroupPlan& plan) {
  return static_cast<size_t>(std::max<uint64_t>(plan.groupSize / 8 * 3, 4096));
}

size_t ReservedDecisionWords(const CGroupedJob& job) { return WordsOf(job) + kStepWords; }

uint64_t MemoryPerThread(const CGroupedJob& job) {
  const uint64_t finder = encoder::MatchFinderMemory(job.encoder.finder) + kFinderBlocks * kPageBlockSlack;
  const uint64_t groupShare = BlockBytes(job) + kPageBlockSlack + DecisionListBytes(job);
  return finder + kParserBytes + DecisionListBytes(job) + ThreadStackBytes() + groupShare;
}

uint64_t MemoryBesideThreads(const CGroupedJob& job) {
  // The group read ahead and the one last coded, with their handed lists. The
  // serial stage holds up to kDrainSize bytes and one decision's more; its vector
  // doubles as it grows.
  return 2 * (BlockBytes(job) + kPageBlockSlack + DecisionListBytes(job)) + 4 * CSerialCoder::kDrainSize +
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

  // Raises std::bad_alloc where memory cannot be had, a thread's included.
  EGroupedResult Prepare() {
    const size_t words = ReservedDecisionWords(job_);
    for (size_t i = 0; i < slots_; i++) {
      groups_[i].block = static_cast<uint8_t*>(AllocPages(static_cast<size_t>(BlockBytes(job_))));
      if (!groups_[i].block) return EGroupedResult::kOutOfMemory;
      groups_[i].handed.Reserve(words);
    }
    for (uint32_t i = 0; i < threads_; i++) {
      workers_[i].decisions.Reserve(words);
      workers_[i].finder = encoder::CreateMatchFinder(job_.encoder.finder);
    }
    // A thread the system refuses leaves fewer; one it has no memory for fails.
    try {
      while (started_ < threads_) {
        workers_[started_].thread = StartThread([this, i = started_] { Work(workers_[i]); });
        started_++;
      }
    } catch (const std::system_error&) {
    }
    for (uint32_t i = started_; i < threads_; i++) workers_[i].finder.reset();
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
    CSerialCoder serial(job_.encoder.shape, DictionaryOf(job_), &output);
    serial.SetStopPoll(job_.stopRequested);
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
      // A group given up may have left a piece behind.
      group.handed.Clear();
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
    group.heldBefore = static_cast<size_t>(std::min<uint64_t>(DictionaryOf(job_), group.start));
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

  // Codes group's decisions with the serial coder piece by piece as its worker
  // hands them on.
  EGroupedResult Serialize(CGroup& group, CSerialCoder& serial, IGroupedIo& io, CSerialOutput& output) {
    const uint8_t* here = group.Data();
    const uint8_t* const end = group.Data() + group.size;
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
      if (!group.listReady) return here == end ? EGroupedResult::kDone : EGroupedResult::kFailed;
      lock.unlock();
      // Checked against the bytes the calling thread read, not the worker's copy.
      switch (serial.Code(CInputSpan{group.block, here, end}, group.handed, &here)) {
        case ESerialResult::kCoded:
          break;
        case ESerialResult::kBrokenContract:
          return EGroupedResult::kFailed;
        case ESerialResult::kOutputRefused:
          return EGroupedResult::kIoRefused;
        case ESerialResult::kStopRequested:
          return EGroupedResult::kStopRequested;
      }
      // What a piece coded to goes out at once, however little it is.
      if (!output.Take(serial.Output()) || !io.Progress(Parsed(), output.Written())) {
        return EGroupedResult::kIoRefused;
      }
      group.handed.Clear();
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

  // True when the worker is to give its group up (its result is then read by
  // nobody).
  bool GivingUp() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return abandoning_ || closing_;
  }

  // Hands the worker's decisions on where the serial stage has taken the last
  // piece; otherwise keeps them, or with mustHand (the worker's list is full or
  // the group parsed) waits until it can. False when the group is given up
  // meanwhile.
  bool HandOn(CGroup& group, CDecisionList& decisions, bool mustHand) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (group.listReady) {
      if (!mustHand) return true;
      listCv_.wait(lock, [this, &group] { return !group.listReady || abandoning_ || closing_; });
      if (group.listReady) return false;
    }
    // The serial stage cleared the handed list before it gave it back.
    group.handed.Swap(decisions);
    group.listReady = true;
    lock.unlock();
    doneCv_.notify_all();
    return true;
  }

  // Parses the group with an encoder primed with the bytes before it, handing the
  // decisions on as they come.
  EGroupedResult Parse(CWorker& worker, CGroup& group) {
    const size_t primed = std::min<size_t>(group.heldBefore, job_.plan.mostPrimed);
    CDecisionList& decisions = worker.decisions;
    decisions.Clear();
    CGroupSink sink(job_, group.start, decisions);
    // A failed write or read gives the group up while its worker may still be
    // priming up to a dictionary: that ends the priming too.
    encoder::CStreamEncoder encoder(job_.encoder, *worker.finder, sink.Model(), group.Data() - primed, primed,
                                    group.start, [this] { return job_.stopRequested() || GivingUp(); });
    if (encoder.PrimingStopped()) return GivingUp() ? EGroupedResult::kFailed : EGroupedResult::kStopRequested;
    const size_t limit = WordsOf(job_);
    size_t fed = 0;
    while (!encoder.Done()) {
      if (job_.stopRequested()) return EGroupedResult::kStopRequested;
      if (GivingUp()) return EGroupedResult::kFailed;
      if (fed < group.size) fed += encoder.Feed(group.Data() + fed, group.size - fed);
      if (fed == group.size && !encoder.Finished()) encoder.Finish();
      const uint64_t parsed = encoder.Encode(sink, kParseStep);
      parsed_.fetch_add(parsed, std::memory_order_relaxed);
      if (sink.Broken()) return EGroupedResult::kFailed;
      if (!decisions.Words().empty() && !HandOn(group, decisions, decisions.Words().size() >= limit)) {
        return EGroupedResult::kFailed;
      }
    }
    if (!decisions.Words().empty() && !HandOn(group, decisions, true)) return EGroupedResult::kFailed;
    return EGroupedResult::kDone;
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
  try {
    std::unique_ptr<CPool> pool(new CPool(job));
    const EGroupedResult result = pool->Prepare();
    if (result == EGroupedResult::kDone) pool_ = std::move(pool);
    return result;
  } catch (const std::bad_alloc&) {
    // The pool, gone with the exception, has joined what it started.
    return EGroupedResult::kOutOfMemory;
  }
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
