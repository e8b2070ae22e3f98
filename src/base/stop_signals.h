// The signals a run takes as a request to stop, and catching them: the handler
// only records the stop in stop_flag (a step that must not be cut in two blocks
// them with CSignalsBlocked). They are the signals whose default action ends the process
// and that can come from outside at any moment: SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
// SIGPWR, SIGSTKFLT and the real-time signals. Not among them: SIGKILL (it cannot
// be caught), the faults a bad instruction or address raises (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT: returning from a handler would only
// repeat them), and SIGPIPE and SIGXFSZ, which the process ignores so that a
// closed pipe or a file size limit is a write error with its message.
#pragma once

#include <signal.h>

// The set of stop signals.
sigset_t StopSignalSet();

// Installs the recording handler for every stop signal the process did not
// inherit as ignored (a shell's `nohup` or `trap '' TERM` keeps its meaning).
// The handler does not restart an interrupted system call, so a read or write
// blocked on a pipe returns EINTR and the loop sees the stop. Later calls do
// nothing.
void CatchStopSignals();
