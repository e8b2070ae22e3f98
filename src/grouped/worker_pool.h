// The pool threads of one grouped coding: each takes the schedule's next task,
// runs it and reports it, until the schedule closes. What a task throws goes to
// the schedule, which hands it to the serial stage.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "grouped/schedule.h"

namespace grouped {

class CWorkerPool {
 public:
  explicit CWorkerPool(CSchedule& schedule) : schedule_(schedule) {}
  // Closes the schedule and joins every thread.
  ~CWorkerPool();
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;

  // Starts up to threads threads; returns how many the system allowed (none
  // refused: all of them). Raises std::bad_alloc where a thread's memory
  // cannot be had.
  uint32_t Start(uint32_t threads);
  uint32_t Threads() const { return static_cast<uint32_t>(threads_.size()); }

 private:
  void Work();

  CSchedule& schedule_;
  std::vector<std::thread> threads_;  // the calling thread's
};

}  // namespace grouped
