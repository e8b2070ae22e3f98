/*
 * Each thread loops over the schedule's tasks and reports every one finished, with its exception
 * if it threw.
 */
#include "grouped/worker_pool.h"

#include <exception>
#include <system_error>

#include "base/thread_start.h"

namespace grouped {

CWorkerPool::~CWorkerPool() {
  // Comes before the joins, since a thread returns only once TakeTask gives false.
  schedule_.Close();
  for (std::thread& thread : threads_) thread.join();
}

uint32_t CWorkerPool::Start(uint32_t threads) {
  // Room is made first: a push_back that failed to grow would destroy a running, joinable thread,
  // which terminates the process.
  threads_.reserve(threads);
  try {
    while (threads_.size() < threads) threads_.push_back(StartThread([this] { Work(); }));
  } catch (const std::system_error&) {
    // A thread the system refuses leaves fewer.
  }
  return Threads();
}

void CWorkerPool::Work() {
  CTask task;
  while (schedule_.TakeTask(&task)) {
    std::exception_ptr raised;
    try {
      schedule_.Run(task);
    } catch (...) {
      raised = std::current_exception();
    }
    // raised is null when the task returned normally.
    schedule_.Finish(task, raised);
  }
}

}  // namespace grouped
