// How a run that writes an output ends on SIGINT, SIGTERM or SIGHUP: the handler
// only notes the signal; the output's owner registers how to discard what it has
// made, and the read and write loops stop at the next point where that is safe:
// the owner discards the new file, and the process then ends by the same signal
// with its default action, so the shell sees the signal as the cause. A signal
// the process inherited as ignored stays ignored. Signals stay blocked while a
// new file gets or changes its name, so none can end the run half-way.
#pragma once

#include <signal.h>

// Installs the handlers once; later calls do nothing.
void CatchInterrupts();

// The owner's discard step, run (in normal context, never in the handler) before
// the process ends by the signal; null removes it.
void SetInterruptCleanup(void (*cleanup)(void* context), void* context);

// When a caught signal is pending: runs the cleanup and ends the process by that
// signal. Returns otherwise.
void StopIfInterrupted();

// Blocks the three signals for its lifetime; a signal that arrives meanwhile is
// handled once they are unblocked.
class CInterruptsBlocked {
 public:
  CInterruptsBlocked();
  ~CInterruptsBlocked();
  CInterruptsBlocked(const CInterruptsBlocked&) = delete;
  CInterruptsBlocked& operator=(const CInterruptsBlocked&) = delete;

 private:
  sigset_t saved_;
};
