/*
 * Holds the stop request in one lock-free atomic, which leaves 0 at most once and is not cleared
 * here.
 */
#include "base/stop_flag.h"

#include <atomic>

namespace {

std::atomic<int> requestedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

}  // namespace

void RequestStop(int signal) noexcept {
  int none = 0;
  // Succeeds only while the flag is 0: a SIGTERM recorded after a SIGINT leaves SIGINT in place.
  requestedSignal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

int StopSignal() noexcept { return requestedSignal.load(std::memory_order_relaxed); }
