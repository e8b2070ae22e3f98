// The one way a stop request travels through the program: a signal handler (or a
// test) records the signal here, and every loop that reads, codes or writes polls
// it and returns its stop result. Nothing but the driver's main thread acts on
// it: it discards the output and ends the process by the recorded signal. An
// atomic, so a handler on any thread and pollers on every thread agree on it.
#pragma once

// Records a stop for signal (the first one wins). Async-signal-safe.
void RequestStop(int signal) noexcept;

// The signal a stop was requested for, 0 while none was.
int StopSignal() noexcept;

inline bool StopRequested() noexcept { return StopSignal() != 0; }
