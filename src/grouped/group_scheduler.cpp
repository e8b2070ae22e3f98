#include "grouped/group_scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/block_alloc.h"
#include "grouped/decision_decoder.h"
#include "grouped/serial_coder.h"
#include "grouped/thread_budget.h"

namespace grouped {

namespace {

// A worker hands its group to liblzma this much at a time, so that the parsed
// count moves and a stop is seen within a step.
constexpr size_t kParseStep = size_t{1} << 20;
constexpr size_t kFirstStreamBuffer = size_t{1} << 20;
constexpr std::chrono::milliseconds kProgressInterval{200};

EGroupedResult FailureOf(lzma_ret ret) {
  return (ret == LZMA_MEM_ERROR || ret == LZMA_MEMLIMIT_ERROR) ? EGroupedResult::kOutOfMemory
                                                                : EGroupedResult::kFailed;
}

CModelShape ShapeOf(const lzma_options_lzma& options) { return CModelShape{options.lc, options.lp, options.pb}; }

// One group in flight: the bytes before it (up to a dictionary) and its own bytes
// in one block, and the decisions a worker found in it.
struct CGroup {
  CGroup() = default;
  CGroup(const CGroup&) = delete;
  CGroup& operator=(const CGroup&) = delete;
  ~CGroup() { FreePages(block); }

  const uint8_t* Data() const { return block + prefix; }

  uint64_t start = 0;
  uint8_t* block = nullptr;
  size_t prefix = 0;
  size_t size = 0;
  CDecisionList decisions;
  bool finished = false;  // guarded by the pool's mutex
  EGroupedResult result = EGroupedResult::kDone;
};

class CWorkerPool {
 public:
  explicit CWorkerPool(const CGroupedJob& job) : job_(job) {}
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;
  ~CWorkerPool() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    workCv_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // Starts up to count workers; false when not even one could start.
  bool Start(uint32_t count) {
    try {
      while (workers_.size() < count) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    }
    return !workers_.empty();
  }

  void Submit(CGroup* group) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(group);
    }
    workCv_.notify_one();
  }

  // True once group is finished; false when the timeout passed first.
  bool WaitFor(const CGroup& group, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return doneCv_.wait_for(lock, timeout, [&group] { return group.finished; });
  }

  uint64_t Parsed() const { return parsed_.load(std::memory_order_relaxed); }

 private:
  void Work() {
    lzma_stream stream = LZMA_STREAM_INIT;
    stream.allocator = job_.allocator;
    std::vector<uint8_t> coded;
    for (;;) {
      CGroup* group;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        workCv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) break;
        group = queue_.front();
        queue_.pop_front();
      }
      EGroupedResult result;
      try {
        result = Parse(stream, coded, *group);
      } catch (const std::bad_alloc&) {
        result = EGroupedResult::kOutOfMemory;
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        group->result = result;
        group->finished = true;
      }
      doneCv_.notify_all();
    }
    lzma_end(&stream);
  }

  bool Stopping() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
  }

  // Codes the group into coded (grown as needed) and reads its decisions back.
  EGroupedResult Parse(lzma_stream& stream, std::vector<uint8_t>& coded, CGroup& group) {
    lzma_options_lzma options = job_.options;
    const size_t priming = std::min<size_t>(group.prefix, job_.plan.primingSize);
    options.preset_dict = priming > 0 ? group.Data() - priming : nullptr;
    options.preset_dict_size = static_cast<uint32_t>(priming);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_ret started = lzma_raw_encoder(&stream, filters);
    if (started != LZMA_OK) return FailureOf(started);

    if (coded.size() < kFirstStreamBuffer) coded.resize(kFirstStreamBuffer);
    // The decisions are read while liblzma goes on, so that little is left to
    // read once the group is coded.
    const CGroupView view{group.Data(), priming, group.size};
    CDecisionReader reader(ShapeOf(job_.options), view, group.decisions);
    size_t fed = 0;
    stream.next_out = coded.data();
    stream.avail_out = coded.size();
    for (;;) {
      if (Stopping()) return EGroupedResult::kStopped;
      if (stream.avail_in == 0 && fed < group.size) {
        const size_t step = std::min(kParseStep, group.size - fed);
        stream.next_in = group.Data() + fed;
        stream.avail_in = step;
        fed += step;
        parsed_.fetch_add(step, std::memory_order_relaxed);
      }
      if (stream.avail_out == 0) {
        const size_t used = coded.size();
        coded.resize(used + used / 2);
        stream.next_out = coded.data() + used;
        stream.avail_out = coded.size() - used;
      }
      const lzma_ret ret = lzma_code(&stream, fed == group.size ? LZMA_FINISH : LZMA_RUN);
      const size_t codedSize = static_cast<size_t>(stream.next_out - coded.data());
      if (ret == LZMA_STREAM_END) {
        return reader.Decode(coded.data(), codedSize, true) ? EGroupedResult::kDone : EGroupedResult::kFailed;
      }
      if (ret != LZMA_OK) return FailureOf(ret);
      if (!reader.Decode(coded.data(), codedSize, false)) return EGroupedResult::kFailed;
    }
  }

  const CGroupedJob& job_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable workCv_;
  std::condition_variable doneCv_;
  std::deque<CGroup*> queue_;
  bool stopping_ = false;
  std::atomic<uint64_t> parsed_{0};
};

// Reads the group after previous (null for the first) into group: the bytes
// before it from previous's block, then up to a group's length from io. Sets
// ended once io has no more.
EGroupedResult ReadGroup(const CGroupedJob& job, IGroupedIo& io, const CGroup* previous, CGroup& group,
                         bool* ended) {
  group.start = previous ? previous->start + previous->size : 0;
  group.prefix = static_cast<size_t>(std::min<uint64_t>(job.options.dict_size, group.start));
  const size_t length = static_cast<size_t>(job.plan.groupSize);
  group.block = static_cast<uint8_t*>(AllocPages(group.prefix + length));
  if (!group.block) return EGroupedResult::kOutOfMemory;
  if (previous) std::memcpy(group.block, previous->Data() + previous->size - group.prefix, group.prefix);
  uint8_t* data = group.block + group.prefix;
  while (group.size < length) {
    size_t got = 0;
    if (!io.Read(data + group.size, length - group.size, &got)) return EGroupedResult::kStopped;
    if (got == 0) {
      *ended = true;
      break;
    }
    group.size += got;
  }
  return EGroupedResult::kDone;
}

bool WriteOut(CSerialCoder& serial, IGroupedIo& io, uint64_t* written) {
  std::vector<uint8_t>& bytes = serial.Output();
  if (bytes.empty()) return true;
  if (!io.Write(bytes.data(), bytes.size())) return false;
  *written += bytes.size();
  bytes.clear();
  return true;
}

}  // namespace

uint64_t MemoryPerThread(const CGroupedJob& job) {
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, const_cast<lzma_options_lzma*>(&job.options)},
                                 {LZMA_VLI_UNKNOWN, nullptr}};
  const uint64_t encoder = lzma_raw_encoder_memusage(filters);
  // The block of a group, its stream (at worst a little over its length) and its
  // decisions (1.05 to 1.2 bytes per input byte measured), and the thread's stack.
  return (encoder == UINT64_MAX ? 0 : encoder) + job.options.dict_size + 3 * job.plan.groupSize + ThreadStackBytes();
}

uint64_t MemoryBesideThreads(const CGroupedJob& job) { return job.options.dict_size + 3 * job.plan.groupSize; }

EGroupedResult CodeGrouped(const CGroupedJob& job, IGroupedIo& io) {
  CSerialCoder serial(ShapeOf(job.options));
  // The groups outlive the pool, whose workers hold pointers to them.
  std::deque<std::unique_ptr<CGroup>> inFlight;
  std::unique_ptr<CGroup> retired;  // the last group coded, while the next is read after it
  CWorkerPool pool(job);
  if (!pool.Start(std::max(job.threads, 1u))) return EGroupedResult::kOutOfMemory;
  const size_t mostInFlight = std::max(job.threads, 1u) + 1;
  bool ended = false;
  uint64_t written = 0;
  for (;;) {
    while (!ended && inFlight.size() < mostInFlight) {
      const CGroup* previous = !inFlight.empty() ? inFlight.back().get() : retired.get();
      std::unique_ptr<CGroup> group(new CGroup);
      const EGroupedResult read = ReadGroup(job, io, previous, *group, &ended);
      if (read != EGroupedResult::kDone) return read;
      if (group->size == 0) break;
      // Held before it is handed out, so a failing push_back cannot free a queued group.
      inFlight.push_back(std::move(group));
      pool.Submit(inFlight.back().get());
    }
    retired.reset();
    if (inFlight.empty()) break;
    CGroup& front = *inFlight.front();
    if (!pool.WaitFor(front, kProgressInterval)) {
      if (!io.Progress(pool.Parsed(), written)) return EGroupedResult::kStopped;
      continue;
    }
    if (front.result != EGroupedResult::kDone) return front.result;
    serial.CodeGroup(front.Data(), front.decisions);
    front.decisions = CDecisionList();  // its memory back now; the block stays for the next group
    if (!WriteOut(serial, io, &written)) return EGroupedResult::kStopped;
    if (!io.Progress(pool.Parsed(), written)) return EGroupedResult::kStopped;
    retired = std::move(inFlight.front());
    inFlight.pop_front();
  }
  serial.Finish(job.endMarker);
  return WriteOut(serial, io, &written) ? EGroupedResult::kDone : EGroupedResult::kStopped;
}

}  // namespace grouped
