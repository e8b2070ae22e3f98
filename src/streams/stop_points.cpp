#include "streams/stop_points.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/stop_flag.h"
#include "base/stop_signals.h"
#include "streams/errno_result.h"

namespace {

bool CanBlock(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode));
}

// The thread's mask without the stop signals.
sigset_t WithStopSignalsOpen(const sigset_t& mask) {
  const sigset_t stops = StopSignalSet();
  sigset_t open = mask;
  for (int signal = 1; signal < NSIG; signal++) {
    if (sigismember(&stops, signal) == 1) sigdelset(&open, signal);
  }
  return open;
}

}  // namespace

bool AwaitTransfer(int fd, short events) {
  if (!StopRequested() && !CanBlock(fd)) return true;
  const sigset_t stops = StopSignalSet();
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &stops, &saved);
  if (!StopRequested() && CanBlock(fd)) {
    const sigset_t during = WithStopSignalsOpen(saved);
    pollfd descriptor = {fd, events, 0};
    // EINTR is the stop (or another handled signal: the caller's loop comes back
    // here); readiness, a hang-up or an error all let the transfer report itself.
    const int reason = errno;
    ppoll(&descriptor, 1, nullptr, &during);
    errno = reason;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (StopRequested()) {
    errno = ECANCELED;
    return false;
  }
  return true;
}

HRESULT TransferFailureResult() { return StopRequested() ? E_ABORT : ErrnoResult(); }
