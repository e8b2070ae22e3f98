// Restricting the calling thread to some processors for a test: the processors it
// may use now, and a scope that narrows its affinity mask and restores the old one
// at its end. Header-only, shared by the tests that need one processor.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <vector>

namespace korvane_test {

// The processors the calling thread may run on now, in order.
inline std::vector<int> AllowedProcessors() {
  cpu_set_t mask;
  std::vector<int> allowed;
  if (pthread_getaffinity_np(pthread_self(), sizeof(mask), &mask) != 0) return allowed;
  for (int processor = 0; processor < CPU_SETSIZE; processor++) {
    if (CPU_ISSET(processor, &mask)) allowed.push_back(processor);
  }
  return allowed;
}

class CAffinityScope {
 public:
  explicit CAffinityScope(const std::vector<int>& processors) {
    saved_ = pthread_getaffinity_np(pthread_self(), sizeof(original_), &original_) == 0;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int processor : processors) CPU_SET(processor, &mask);
    applied_ = saved_ && pthread_setaffinity_np(pthread_self(), sizeof(mask), &mask) == 0;
  }
  ~CAffinityScope() {
    if (saved_) pthread_setaffinity_np(pthread_self(), sizeof(original_), &original_);
  }
  CAffinityScope(const CAffinityScope&) = delete;
  CAffinityScope& operator=(const CAffinityScope&) = delete;

  bool Applied() const { return applied_; }

 private:
  cpu_set_t original_;
  bool saved_ = false;
  bool applied_ = false;
};

}  // namespace korvane_test
