// Where the read and write loops of the streams meet a stop request: before
// every call that moves bytes, and while a call on a pipe, FIFO, terminal or
// socket would wait for the other side. Such a descriptor is first waited on
// with the stop signals unblocked only for the wait (ppoll), after the stop flag
// was checked with them blocked, so a signal that comes just before the wait
// still ends it; the call that follows then finds the descriptor ready. A loop
// that meets a stop returns E_ABORT; what then happens to the output is the
// driver's decision.
#pragma once

#include <poll.h>

#include "streams/result_codes.h"

// false once a stop was requested, checked before and after waiting until fd is
// ready for events (POLLIN or POLLOUT) where it is a descriptor that can block.
bool AwaitTransfer(int fd, short events);

// The result of a failed transfer: E_ABORT after a stop request, else the errno.
HRESULT TransferFailureResult();
