/*
 * Turns a caught signal into an orderly end of the process. NoteSignal stores the signal's number
 * in pendingSignal, where 0 means none, and StopIfInterrupted polls it from normal code. The
 * cleanup step is looked up only at that poll, so the one registered last is run.
 */
#include "streams/interrupt_signals.h"

#include <pthread.h>

#include <csignal>
#include <cstring>

namespace {

constexpr int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t pendingSignal = 0;
bool handlersInstalled = false;
void (*cleanupStep)(void*) = nullptr;
void* cleanupContext = nullptr;

void NoteSignal(int signal) { pendingSignal = signal; }

sigset_t CaughtSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kCaughtSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

void CatchInterrupts() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  for (const int signal : kCaughtSignals) {
    struct sigaction old;
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read blocked on a pipe or FIFO returns EINTR, so the run
    // notices the signal without waiting for more data.
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
  }
}

void SetInterruptCleanup(void (*cleanup)(void* context), void* context) {
  cleanupStep = cleanup;
  cleanupContext = context;
}

void StopIfInterrupted() {
  const int signal = pendingSignal;
  if (signal == 0) return;
  if (cleanupStep != nullptr) cleanupStep(cleanupContext);
  // The default action and the unblocking come before raise: a blocked signal would only become
  // pending, and the call would return.
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
}

CInterruptsBlocked::CInterruptsBlocked() {
  const sigset_t set = CaughtSet();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

CInterruptsBlocked::~CInterruptsBlocked() {
  // Restores the saved mask instead of unblocking, so an inner block leaves the signals blocked
  // until the outer one ends.
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}
