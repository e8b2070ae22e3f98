/*
 * Builds the set of stop signals and points those not ignored at a handler that passes the number
 * to RequestStop. CatchStopSignals takes its signals from StopSignalSet, so code that blocks that
 * set holds back every signal caught here.
 */
#include "base/stop_signals.h"

#include <cstring>

#include "base/stop_flag.h"

namespace {

constexpr int kNamedStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                                     SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT};

bool handlersInstalled = false;

void RecordStop(int signal) { RequestStop(signal); }

}  // namespace

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kNamedStopSignals) sigaddset(&set, signal);
  // The C library keeps the first real-time signals for its own threads; SIGRTMIN
  // is the first one left to programs.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; signal++) sigaddset(&set, signal);
  return set;
}

void CatchStopSignals() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  const sigset_t set = StopSignalSet();
  for (int signal = 1; signal < NSIG; signal++) {
    if (sigismember(&set, signal) != 1) continue;
    struct sigaction old;
    // With a null new action the call only reads the current one; a signal whose action cannot be
    // read is passed over too.
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RecordStop;
    // The empty mask lets another stop signal interrupt the handler; RequestStop still keeps a
    // single winner.
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    sigaction(signal, &action, nullptr);
  }
}
