// Blocking a set of signals in the calling thread for a scope: around a step that
// a signal must not cut in two, and around the start of a thread, which inherits
// the mask it is started with. A signal that arrives meanwhile stays pending and
// is delivered once the scope ends.
#pragma once

#include <signal.h>

class CSignalsBlocked {
 public:
  explicit CSignalsBlocked(const sigset_t& signals);
  ~CSignalsBlocked();
  CSignalsBlocked(const CSignalsBlocked&) = delete;
  CSignalsBlocked& operator=(const CSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};
