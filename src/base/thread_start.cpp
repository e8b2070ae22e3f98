#include "base/thread_start.h"

namespace {

// Signals that report a fault of the thread that takes them; blocking them would
// turn a crash into a hang or an undefined result.
constexpr int kSynchronousSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};

}  // namespace

sigset_t AsyncSignalSet() {
  sigset_t set;
  sigfillset(&set);
  for (const int signal : kSynchronousSignals) sigdelset(&set, signal);
  return set;
}
