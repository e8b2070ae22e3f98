/*
 * Pool threads loop over TakeTask, Run and Finish, while the calling thread feeds input with
 * ReadPlace and Published and codes the oldest group with WaitFront, PieceCoded and NextFront.
 * Choices and bookkeeping happen under the one mutex and the work itself outside it, so flags set
 * under the lock decide who owns a group, a list or a stripe. Input read lets chunks be
 * distributed, built chunks let parses step, and coded groups free slots and ring room for more
 * input. Begin opens a stream, and Abandon must close it before the next Begin.
 */
#include "grouped/schedule.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <new>

namespace grouped {

namespace {

constexpr uint64_t kChunk = encoder::kSharedChunkSize;
// The longest WaitFront sleeps before it returns kWaiting, so the calling thread gets control back
// even while no group is ready.
constexpr std::chrono::milliseconds kProgressInterval{200};
// The ring's room beyond what it must hold: the hashes' over-read past the
// newest byte.
constexpr size_t kRingPadding = 64;

uint32_t DictionaryOf(const CGroupedJob& job) { return job.encoder.finder.dictionarySize; }

}  // namespace

// Two slots plus two fifths of the threads, rounded to the nearest: 1 thread gives 2, 8 give 2 +
// 18 / 5 = 5, 15 give 2 + 32 / 5 = 8.
uint32_t GroupSlotsFor(uint32_t threads) { return 2 + (2 * std::max(threads, 1u) + 2) / 5; }

size_t RingSizeFor(const CGroupedJob& job, uint32_t groupSlots) {
  return static_cast<size_t>(DictionaryOf(job) + uint64_t{groupSlots} * job.plan.groupSize +
                             encoder::kSharedLookahead + kRingPadding);
}

CSchedule::CSchedule(const CGroupedJob& job, uint32_t groupSlots)
    : job_(job), groupSlots_(groupSlots), groupSize_(job.plan.groupSize), parsedBytes_(groupSlots, 0) {
  // With whole chunks in a group, each group begins exactly where a chunk does, which Run and
  // Finish rely on to open it; it also makes chunkSlots exact: 5 slots of 2 chunks need 10.
  assert(groupSize_ % kChunk == 0 && groupSize_ > 0);
  if (!ring_.Allocate(RingSizeFor(job, groupSlots))) throw std::bad_alloc();
  const uint32_t chunkSlots = static_cast<uint32_t>(groupSlots * (groupSize_ / kChunk));
  matches_.reset(new encoder::CSharedMatches(job.encoder.finder, ring_, chunkSlots));
  groups_.reset(new CGroupState[groupSlots]);
  // Both lists get the same room because HandOn swaps them: either may be the next one a parse
  // fills.
  const size_t words = ReservedDecisionWords(job);
  for (uint32_t i = 0; i < groupSlots; i++) {
    groups_[i].parse.reset(new CGroupParse(job.encoder, *matches_, ring_));
    groups_[i].pending.Reserve(words);
    groups_[i].handed.Reserve(words);
  }
}

CSchedule::~CSchedule() = default;

// The last chunk may be short: with chunks of 100 and an input of 250, three built chunks end at
// 250, not 300.
uint64_t CSchedule::BuiltEnd() const {
  const uint64_t end = built_ * kChunk;
  return inputEnded_ ? std::min(end, inputSize_) : end;
}

// A group's step can run where its parse can go on with the records built and
// its decisions have room: a group whose list waits for the serial stage and
// whose new decisions fill their own list waits too.
bool CSchedule::FindParse(CTask* task) {
  const size_t limit = HeldDecisionWords(job_);
  for (uint64_t g = front_; g < opened_; g++) {
    CGroupState& group = Slot(g);
    // While held, parse and pending belong to the thread running the step, so this test must come
    // before either is looked at.
    if (group.held || group.parsed) continue;
    if (group.listReady && group.pending.Words().size() >= limit) continue;
    CGroupParse& parse = *group.parse;
    // The end of the input became known after the group opened.
    if (inputEnded_ && parse.End() > inputSize_) parse.EndAt(inputSize_);
    // A group opens before its chunks are built, so the built end can lie before its beginning.
    // For a group from 200 to 400, a built end of 150 gives 200 (nothing to read yet), 300 gives
    // 300 and 600 gives 400.
    const uint64_t readable = std::min(parse.End(), std::max(BuiltEnd(), parse.Begin()));
    if (!parse.CanStep(readable)) continue;
    group.held = true;
    task->kind = CTask::kParse;
    task->group = &group;
    task->readable = readable;
    return true;
  }
  return false;
}

void CSchedule::CChunkBuild::Reset() {
  next = 0;
  builtCount = 0;
  std::fill(std::begin(taken), std::end(taken), false);
  std::fill(std::begin(built), std::end(built), false);
}

// The next stripe of the oldest chunk being built, else one of the chunk after
// it whose stripe in the oldest is built: a stripe's positions go in in order,
// while a chunk's large stripes need not hold up the next chunk's others.
bool CSchedule::FindStripe(CTask* task) {
  for (uint64_t chunk = built_; chunk < distributed_ && chunk <= built_ + 1; chunk++) {
    CChunkBuild& build = Building(chunk);
    const uint16_t* order = matches_->StripeOrder(chunk);
    while (build.next < encoder::kStripeCount && build.taken[order[build.next]]) build.next++;
    // Looks past gaps, since next only skips the leading taken stripes. If the later chunk's order
    // starts 3, 0 and only stripe 0 is built in the oldest chunk, next stays at stripe 3 and
    // stripe 0 is taken.
    for (uint32_t k = build.next; k < encoder::kStripeCount; k++) {
      const uint32_t stripe = order[k];
      if (build.taken[stripe] || (chunk > built_ && !Building(built_).built[stripe])) continue;
      build.taken[stripe] = true;
      task->kind = CTask::kStripe;
      task->chunk = chunk;
      task->stripe = stripe;
      return true;
    }
  }
  return false;
}

bool CSchedule::CanDistribute(uint64_t chunk) const {
  // One chunk is distributed while the one before is built, not further ahead.
  if (distributing_ || chunk > built_ + 1) return false;
  const uint64_t begin = chunk * kChunk;
  // Refuses a chunk with no bytes: an input of exactly two chunks has no chunk 2, and an empty
  // input has no chunk 0, so no group opens at all.
  if (inputEnded_ && begin >= inputSize_) return false;
  // The chunk's group shares its slot with the group groupSlots_ before it, which must have been
  // coded first.
  if (begin / groupSize_ >= front_ + groupSlots_) return false;
  const uint64_t needed = begin + kChunk + encoder::kSharedLookahead;
  // Until the end is known, the whole chunk and the lookahead after it must be in the ring;
  // afterwards what was read is all there is, so a short last chunk passes.
  return inputEnded_ ? readEnd_ == inputSize_ : readEnd_ >= needed;
}

bool CSchedule::StopPolled() {
  try {
    return job_.stopRequested();
  } catch (...) {
    // Only the first exception is kept; the notice lets WaitFront return kRaised without sleeping
    // out its interval.
    if (!raised_) raised_ = std::current_exception();
    frontCv_.notify_all();
    return true;
  }
}

bool CSchedule::TakeTask(CTask* task) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (closing_) return false;
    if (streamOpen_ && !raised_ && !StopPolled()) {
      if (FindParse(task)) break;
      if (CanDistribute(distributed_)) {
        // Set under the lock because distributed_ moves on only in Finish; without it a second
        // thread could take the same chunk.
        distributing_ = true;
        task->kind = CTask::kDistribute;
        task->chunk = distributed_;
        break;
      }
      if (FindStripe(task)) break;
    }
    // A stopped or failed stream only puts the thread to sleep here. Close alone makes TakeTask
    // return false, so the threads outlast a stream.
    workCv_.wait(lock);
  }
  // Counted before the lock is released, so Abandon cannot miss a task that was just taken.
  busy_++;
  return true;
}

void CSchedule::Run(const CTask& task) {
  switch (task.kind) {
    case CTask::kDistribute: {
      uint64_t inputEnd;
      {
        // Published may set the end meanwhile, so it is copied once, and Distribute and the
        // group's end below go by the same value.
        const std::lock_guard<std::mutex> lock(mutex_);
        inputEnd = inputEnded_ ? inputSize_ : encoder::kInputEndUnknown;
      }
      matches_->Distribute(task.chunk, inputEnd);
      const uint64_t begin = task.chunk * kChunk;
      if (begin % groupSize_ == 0) {
        // The group's slot is free: the group groupSlots_ before it is coded.
        const uint64_t group = begin / groupSize_;
        CGroupState& state = Slot(group);
        const uint64_t end = inputEnd == encoder::kInputEndUnknown ? begin + groupSize_
                                                                   : std::min(begin + groupSize_, inputEnd);
        // No other thread looks at this slot yet, as opened_ counts the group only in Finish; that
        // is why it can be set up without the lock. An end set while the input's was unknown is
        // cut later by FindParse.
        state.parse->Start(begin, end);
        state.pending.Clear();
        state.handed.Clear();
        state.index = group;
      }
      break;
    }
    case CTask::kStripe:
      matches_->BuildStripe(task.chunk, task.stripe);
      break;
    case CTask::kParse:
      RunParse(task);
      break;
  }
}

void CSchedule::RunParse(const CTask& task) {
  CGroupState& group = *task.group;
  uint64_t budget = kParseStep;
  while (budget > 0 && group.parse->CanStep(task.readable)) {
    if (job_.stopRequested()) return;
    // The min keeps the unsigned budget from wrapping if a step covers more than was left: 10 left
    // and 14 parsed gives 0.
    budget -= std::min(budget, group.parse->Step(task.readable, budget, group.pending));
  }
}

// Needs the mutex and a group with no step running. It does nothing while the serial stage still
// has handed, or when there are no new decisions, so listReady never announces an empty list.
void CSchedule::HandOn(CGroupState& group) {
  if (group.listReady || group.pending.Words().empty()) return;
  group.handed.Swap(group.pending);
  group.pending.Clear();
  group.listReady = true;
}

// Wakes only the threads a change concerns: a stripe but the last of its chunk
// changes nothing another thread waits for.
void CSchedule::Finish(const CTask& task, std::exception_ptr raised) {
  bool workChanged = false;
  bool wakeOne = false;
  bool frontChanged = raised != nullptr;
  bool idle;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    busy_--;
    idle = busy_ == 0 && !streamOpen_;
    if (raised && !raised_) raised_ = raised;
    switch (task.kind) {
      case CTask::kDistribute:
        distributing_ = false;
        if (!raised) {
          // Only a group's first chunk opens it: with two chunks a group, chunk 4 makes opened_ 3
          // and chunk 5 leaves it.
          if (task.chunk * kChunk % groupSize_ == 0) opened_ = task.chunk * kChunk / groupSize_ + 1;
          // The chunk two before, whose build state this was, is built.
          Building(task.chunk).Reset();
          distributed_ = task.chunk + 1;
        }
        workChanged = true;
        break;
      case CTask::kStripe: {
        CChunkBuild& build = Building(task.chunk);
        build.built[task.stripe] = true;
        if (++build.builtCount == encoder::kStripeCount) {
          // The later chunk cannot finish first, since each of its stripes waits for the same
          // stripe of the oldest one.
          assert(task.chunk == built_);
          built_++;
          workChanged = true;
        } else {
          // The same stripe of the next chunk may start now.
          wakeOne = task.chunk == built_ && built_ + 1 < distributed_;
        }
        break;
      }
      case CTask::kParse: {
        CGroupState& group = *task.group;
        group.held = false;
        group.parsed = group.parse->Done();
        // A copy taken under the mutex, so ParsedBytes need not touch a parse that another thread
        // is stepping.
        parsedBytes_[group.index % groupSlots_] = group.parse->Parsed() - group.parse->Begin();
        HandOn(group);
        // Another thread may take the group's next step.
        workChanged = true;
        frontChanged = frontChanged || group.index == front_;
        break;
      }
    }
  }
  if (workChanged) workCv_.notify_all();
  if (wakeOne) workCv_.notify_one();
  if (frontChanged) frontCv_.notify_all();
  if (idle) idleCv_.notify_all();
}

void CSchedule::Close() {
  {
    // Under the lock, the flag cannot change between a thread's test of it and its wait, so the
    // notice is not missed.
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  workCv_.notify_all();
}

void CSchedule::Begin() {
  const std::lock_guard<std::mutex> lock(mutex_);
  assert(busy_ == 0);
  matches_->Restart();
  streamOpen_ = true;
  readEnd_ = 0;
  inputSize_ = 0;
  inputEnded_ = false;
  distributed_ = 0;
  distributing_ = false;
  built_ = 0;
  for (CChunkBuild& build : building_) build.Reset();
  front_ = 0;
  opened_ = 0;
  frontHere_ = nullptr;
  raised_ = nullptr;
  // Clearing the flags is enough: Run restarts a slot's parse and empties its lists when a group
  // opens in it.
  for (uint32_t i = 0; i < groupSlots_; i++) {
    groups_[i].held = false;
    groups_[i].listReady = false;
    groups_[i].parsed = false;
    parsedBytes_[i] = 0;
  }
}

uint8_t* CSchedule::ReadPlace(size_t* room) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t frontBegin = front_ * groupSize_;
  // Nothing older than the dictionary before the front group is read again,
  // and nothing beyond the open groups is needed yet.
  const uint64_t ringLimit = frontBegin - std::min<uint64_t>(frontBegin, DictionaryOf(job_)) + ring_.Size() -
                             kRingPadding;
  const uint64_t windowLimit = (front_ + groupSlots_) * groupSize_ + encoder::kSharedLookahead;
  // With a ring of exactly RingSizeFor the two limits agree once the front group begins a
  // dictionary or more into the input; before that the window is the tighter one.
  const uint64_t limit = std::min(ringLimit, windowLimit);
  *room = inputEnded_ || readEnd_ >= limit ? 0 : static_cast<size_t>(limit - readEnd_);
  return ring_.At(readEnd_);
}

void CSchedule::Published(size_t got, bool ended) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Raised only after the bytes are in the ring, because it is what permits a thread to read
    // them.
    readEnd_ += got;
    if (ended) {
      inputEnded_ = true;
      inputSize_ = readEnd_;
    }
  }
  workCv_.notify_all();
}

CSchedule::EFront CSchedule::WaitFront(lzma::CInputSpan* span, const lzma::CDecisionList** piece) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto ready = [this] {
    if (raised_) return true;
    if (inputEnded_ && front_ * groupSize_ >= inputSize_) return true;
    if (front_ >= opened_) return false;
    const CGroupState& group = Slot(front_);
    // A parsed group counts as done only when no step holds it and both lists are used up;
    // otherwise its last decisions would be lost.
    return group.listReady || (group.parsed && !group.held && group.pending.Words().empty());
  };
  if (!frontCv_.wait_for(lock, kProgressInterval, ready)) return EFront::kWaiting;
  if (raised_) return EFront::kRaised;
  if (inputEnded_ && front_ * groupSize_ >= inputSize_) return EFront::kAllDone;
  CGroupState& group = Slot(front_);
  const CGroupParse& parse = *group.parse;
  const uint8_t* anchor = ring_.At(parse.Begin());
  // Null marks a front group not yet started. It is set before the kDone return too, so
  // FrontComplete has a position to compare.
  if (!frontHere_) frontHere_ = anchor;
  if (!group.listReady) return EFront::kDone;
  // History stops at the input's first byte: a group at 100 with a dictionary of 300 reaches back
  // 100.
  span->history = anchor - std::min<uint64_t>(parse.Begin(), DictionaryOf(job_));
  span->data = frontHere_;
  span->end = anchor + (parse.End() - parse.Begin());
  *piece = &group.handed;
  return EFront::kPiece;
}

void CSchedule::PieceCoded(const uint8_t* here) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    frontHere_ = here;
    CGroupState& group = Slot(front_);
    group.handed.Clear();
    group.listReady = false;
    // While a step runs, pending is not ours to swap; that step's Finish hands it on instead.
    if (!group.held) HandOn(group);
  }
  workCv_.notify_all();
}

// kDone says only that no decisions are left; this compares how far they reached with the group's
// end. Call it before NextFront, which clears frontHere_.
bool CSchedule::FrontComplete() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const CGroupParse& parse = *groups_[front_ % groupSlots_].parse;
  return frontHere_ == ring_.At(parse.Begin()) + (parse.End() - parse.Begin());
}

void CSchedule::NextFront() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    CGroupState& group = Slot(front_);
    group.parsed = false;
    // The slot's next group is counted from its opening, before its first step ends, so an old
    // value would inflate the progress.
    parsedBytes_[front_ % groupSlots_] = 0;
    front_++;
    frontHere_ = nullptr;
  }
  workCv_.notify_all();
}

std::exception_ptr CSchedule::Raised() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return raised_;
}

void CSchedule::Abandon() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Cleared before the wait so that TakeTask starts nothing new, and because Finish signals
  // idleCv_ only once the stream is closed.
  streamOpen_ = false;
  idleCv_.wait(lock, [this] { return busy_ == 0; });
}

uint64_t CSchedule::ParsedBytes() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  uint64_t total = front_ * groupSize_;
  for (uint64_t g = front_; g < opened_; g++) total += parsedBytes_[g % groupSlots_];
  return total;
}

}  // namespace grouped
