#include "driver/stop_ending.h"

#include <signal.h>
#include <unistd.h>

#include "base/stop_flag.h"

namespace {

[[noreturn]] void EndBySignal(int signalNumber) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signalNumber);
  // Every stop signal's default action ends the process; should it not, the
  // status is the one a shell reports for the signal.
  _exit(128 + signalNumber);
}

}  // namespace

void EndRunIfStopped(COutputFile* output) {
  const int signalNumber = StopSignal();
  if (signalNumber == 0) return;
  if (output != nullptr) output->Discard();
  EndBySignal(signalNumber);
}
