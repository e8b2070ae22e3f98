// The state the threads of one grouped coding share, and the choice of what a
// pool thread does next. A stream's input goes through three kinds of task: a
// chunk is distributed (its positions sorted into the shared structure's
// stripes), its stripes are built (each by one thread, after the same stripe of
// the chunk before), and a group's parse takes steps over
// the records built so far. A thread takes the oldest group that can step
// first (the serial stage codes groups in order and a group's records are held
// until it is coded), then the next chunk to distribute (so that it is ready
// before the chunk being built is), then a stripe of the chunk being built or
// of the one after it whose stripe in the chunk being built is, and otherwise
// waits.
//
// The serial stage (the calling thread) reads the input into the ring, codes
// the oldest group's decisions and moves the window of groups in flight on:
// groups [front, front + groupSlots) are open, and their chunks are the only
// ones the structure holds records of. Every field below is guarded by the
// one mutex unless its comment says otherwise.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "base/mirrored_ring.h"
#include "encoder/shared_matches.h"
#include "grouped/group_parse.h"
#include "grouped/group_scheduler.h"
#include "lzma/decisions.h"

namespace grouped {

// A parse step ends after this many bytes, so that a thread comes back to the
// schedule (and to the stop flag) often and the oldest group keeps priority.
constexpr uint64_t kParseStep = uint64_t{64} << 10;

// The groups in flight for a number of threads: enough for the threads that
// parse (about a quarter of the work is parsing, and a group's parse runs on
// one thread at a time) while the others build ahead; each slot holds two
// chunks' records (7 MiB). On the 64 MiB mix, a third of the threads ran 8 %
// slower on 8 threads than half of them; two fifths keep 15 threads within
// three times one stream's memory.
uint32_t GroupSlotsFor(uint32_t threads);
// The ring's size for job with that many group slots: the dictionary before
// the oldest open group, every open group and the structure's lookahead.
size_t RingSizeFor(const CGroupedJob& job, uint32_t groupSlots);

// One open group.
struct CGroupState {
  std::unique_ptr<CGroupParse> parse;  // the holder's while held, else under the mutex
  lzma::CDecisionList pending;         // the holder's while held, else under the mutex
  lzma::CDecisionList handed;          // the serial stage's while listReady, else under the mutex
  uint64_t index = 0;
  bool held = false;       // a pool thread is running a step of its parse
  bool listReady = false;  // handed waits for the serial stage
  bool parsed = false;     // every byte parsed; what is left is in pending or handed
};

struct CTask {
  enum EKind { kDistribute, kStripe, kParse } kind = kDistribute;
  uint64_t chunk = 0;
  uint32_t stripe = 0;
  CGroupState* group = nullptr;
  uint64_t readable = 0;  // kParse: the records built before this position of the group
};

class CSchedule {
 public:
  // Takes every buffer; throws std::bad_alloc where one cannot be had.
  CSchedule(const CGroupedJob& job, uint32_t groupSlots);
  ~CSchedule();
  CSchedule(const CSchedule&) = delete;
  CSchedule& operator=(const CSchedule&) = delete;

  // The pool's side. TakeTask waits for a task; false once the schedule closes.
  bool TakeTask(CTask* task);
  void Run(const CTask& task);
  // raised: what the task threw, if anything.
  void Finish(const CTask& task, std::exception_ptr raised);
  void Close();

  // The serial stage's side, all on the calling thread.
  // A new stream: every position forgotten. Only while no task runs.
  void Begin();
  // Where the next input bytes go, and how many may be read there now.
  uint8_t* ReadPlace(size_t* room);
  // got bytes were read into ReadPlace; ended: the input has no more.
  void Published(size_t got, bool ended);
  bool InputEnded() const { return inputEnded_; }  // the calling thread's own field

  // What the serial stage finds in the oldest open group.
  enum class EFront { kPiece, kDone, kAllDone, kWaiting, kRaised };
  // Waits up to the progress interval for the front group; with kPiece, *span
  // and *piece are the next decisions to code (the front's handed list).
  EFront WaitFront(lzma::CInputSpan* span, const lzma::CDecisionList** piece);
  // The front's piece is coded up to here.
  void PieceCoded(const uint8_t* here);
  // Whether the front group's decisions reached its end exactly.
  bool FrontComplete() const;
  // The front group is coded: the window moves on.
  void NextFront();
  std::exception_ptr Raised() const;

  // Lets every running task end and none start until the next Begin: on every
  // way out of a stream.
  void Abandon();

  uint64_t ParsedBytes() const;

 private:
  // What is handed out and built of one chunk's stripes.
  struct CChunkBuild {
    void Reset();
    uint32_t next = 0;  // in the chunk's StripeOrder: every stripe before it is taken
    uint32_t builtCount = 0;
    bool taken[encoder::kStripeCount];
    bool built[encoder::kStripeCount];
  };

  CGroupState& Slot(uint64_t group) { return groups_[group % groupSlots_]; }
  CChunkBuild& Building(uint64_t chunk) { return building_[chunk % 2]; }
  bool FindStripe(CTask* task);
  uint64_t BuiltEnd() const;
  // The job's stop poll, under the mutex; what it raises (a test's poll) ends the
  // stream as what a task raises does.
  bool StopPolled();
  bool FindParse(CTask* task);
  bool CanDistribute(uint64_t chunk) const;
  void OpenGroup(uint64_t group);
  void HandOn(CGroupState& group);
  void RunParse(const CTask& task);

  const CGroupedJob job_;
  const uint32_t groupSlots_;
  const uint64_t groupSize_;
  CMirroredRing ring_;
  std::unique_ptr<encoder::CSharedMatches> matches_;
  std::unique_ptr<CGroupState[]> groups_;

  mutable std::mutex mutex_;
  std::condition_variable workCv_;   // a task may have become possible, or the schedule closes
  std::condition_variable frontCv_;  // the front group handed a piece or ended, or a task failed
  std::condition_variable idleCv_;   // a task ended
  uint64_t readEnd_ = 0;     // bytes in the ring; written by the serial stage
  uint64_t inputSize_ = 0;   // the input's length once inputEnded_
  bool inputEnded_ = false;  // written by the serial stage under the mutex, read by it without
  uint64_t distributed_ = 0;   // chunks distributed
  bool distributing_ = false;  // a thread distributes chunk distributed_
  uint64_t built_ = 0;         // chunks whose every stripe is built
  // The stripes of chunks built_ and built_ + 1, in building_[chunk % 2].
  CChunkBuild building_[2];
  uint64_t front_ = 0;   // the group the serial stage codes; written by it
  uint64_t opened_ = 0;  // groups opened (their first chunk distributed)
  const uint8_t* frontHere_ = nullptr;  // the serial stage's own: how far the front is coded
  uint32_t busy_ = 0;         // tasks running
  bool streamOpen_ = false;   // between Begin and Abandon: tasks may start
  bool closing_ = false;
  std::exception_ptr raised_;  // the first exception a task threw
  std::vector<uint64_t> parsedBytes_;  // per group slot, for the progress; written under the mutex
};

}  // namespace grouped
