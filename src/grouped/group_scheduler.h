// The grouped coding of one LZMA stream on several threads. One match
// structure for the whole input (encoder/shared_matches.h) is built once, by
// every thread, chunk by chunk; the input is cut into groups (group_plan.h),
// each parsed from the structure's records by whichever thread takes its next
// step, with a fresh model of its own for its prices; the calling thread reads
// the input, codes every group's decisions in order with the serial coder and
// writes the stream. The pool (worker_pool.h), what it does next and what the
// threads share (schedule.h) and the calling thread's part (serial_stage.h)
// live in files of their own; this is the coding's interface.
//
// Every buffer is taken and every thread started before the first byte is read
// (Prepare), so a run that starts coding does not fail for memory half-way;
// what the coding takes is what MemoryPerThread and MemoryBesideThreads count.
// Every loop on every thread polls the job's stop poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/stop_flag.h"
#include "encoder/lzma_stream_encoder.h"
#include "grouped/group_plan.h"

namespace grouped {

// What the grouped coding reads from and writes to; false from any call stops the
// coding (the caller knows why).
class IGroupedIo {
 public:
  virtual bool Read(uint8_t* data, size_t size, size_t* got) = 0;
  virtual bool Write(const uint8_t* data, size_t size) = 0;
  // The bytes the workers have parsed so far and the bytes written.
  virtual bool Progress(uint64_t inSize, uint64_t outSize) = 0;

 protected:
  ~IGroupedIo() = default;
};

enum class EGroupedResult {
  kDone,
  kIoRefused,      // a call of the IGroupedIo returned false
  kStopRequested,  // the job's stop poll said so
  kOutOfMemory,    // Prepare could not take a buffer
  kFailed,         // a group's decisions failed the serial coder's check: an internal fault
};

// The most worker threads a job runs: more are never faster than one per group in
// flight, and the count of groups in flight must not wrap.
constexpr uint32_t kMostThreads = 1024;

struct CGroupedJob {
  // The one-stream settings: the model's shape, the finder (its dictionary size is
  // the stream's), the parser.
  encoder::CStreamEncoderSettings encoder;
  bool endMarker = false;
  CGroupPlan plan;
  uint32_t threads = 1;  // 1 to kMostThreads (0 counts as 1, more as kMostThreads)
  // The words a group's list of decisions holds while the serial stage has not
  // taken the list before it (0: DecisionWords(plan); else at least 2). Its
  // parse then waits, so the memory stays what was counted.
  size_t decisionWords = 0;
  // Polled by every loop of every thread; the process's stop flag but in tests.
  bool (*stopRequested)() = &::StopRequested;
};

// The words of decisions a group holds without waiting: 3/8 of a word per input
// byte of a group, above the 0.26 to 0.3 measured on text, code and incompressible
// data, so a parse waits only where a group is unusually rich in decisions.
size_t DecisionWords(const CGroupPlan& plan);
// What a job's groups hold without waiting: DecisionWords or the job's own.
size_t HeldDecisionWords(const CGroupedJob& job);

// The words a group's two lists are reserved for: the limit and what one step
// of parsing may add beyond it (two words a byte at most).
size_t ReservedDecisionWords(const CGroupedJob& job);

// The memory one pool thread costs under job: its stack and its share of the
// groups in flight (schedule.h: a group slot for every two threads), each slot
// with its parser and model, its two lists of decisions, the records of its
// chunks in the shared structure and its bytes in the input ring.
uint64_t MemoryPerThread(const CGroupedJob& job);

// The memory the coding takes beyond the threads' shares: the shared structure
// but for its records, the ring's dictionary before the oldest group, the two
// group slots every coding has, and the serial stage's output.
uint64_t MemoryBesideThreads(const CGroupedJob& job);

// The threads of one job, ready to code any number of streams one after another.
class CGroupedCoder {
 public:
  CGroupedCoder();
  ~CGroupedCoder();
  CGroupedCoder(const CGroupedCoder&) = delete;
  CGroupedCoder& operator=(const CGroupedCoder&) = delete;

  // Takes every buffer, builds the shared structure and starts the threads for
  // job (copied). kDone, or kOutOfMemory (a buffer, an encoder or a thread the
  // memory was not there for) with nothing left running.
  EGroupedResult Prepare(const CGroupedJob& job);
  // The threads Prepare started (fewer than asked where the system refused more).
  uint32_t Threads() const;
  // Codes the whole of io's input as one stream; raises what a worker raised.
  EGroupedResult Code(IGroupedIo& io);

 private:
  class CPrepared;
  std::unique_ptr<CPrepared> prepared_;
};

// Prepare and Code in one.
EGroupedResult CodeGrouped(const CGroupedJob& job, IGroupedIo& io);

}  // namespace grouped
