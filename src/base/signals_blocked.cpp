/*
 * Puts back the whole saved mask at the end, so signals blocked before the scope stay blocked.
 */
#include "base/signals_blocked.h"

#include <pthread.h>

CSignalsBlocked::CSignalsBlocked(const sigset_t& signals) { pthread_sigmask(SIG_BLOCK, &signals, &saved_); }

CSignalsBlocked::~CSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
