// Starting a thread the one way this program does: with every catchable
// asynchronous signal blocked, so that a signal is always taken by the main
// thread, whose handler records the stop and whose loops act on it. The mask is
// set in the starting thread around the construction, so the new thread inherits
// it from its first instruction, and put back afterwards.
#pragma once

#include <signal.h>

#include <thread>
#include <utility>

#include "base/signals_blocked.h"

// The signals StartThread blocks: every asynchronous one (the faults a thread
// raises itself, SIGSEGV and the like, are left alone: they must reach the thread).
sigset_t AsyncSignalSet();

// std::thread(function, args...) started with the asynchronous signals blocked;
// raises what std::thread raises (std::system_error when no thread can start).
template <class Function, class... Args>
std::thread StartThread(Function&& function, Args&&... args) {
  const CSignalsBlocked blocked(AsyncSignalSet());
  return std::thread(std::forward<Function>(function), std::forward<Args>(args)...);
}

