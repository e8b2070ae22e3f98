// A thread the program starts takes no asynchronous signal: it starts with them
// blocked, the faults it may raise itself stay deliverable, and the starting
// thread's own mask is as it was.
#include "base/thread_start.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

namespace {

sigset_t CurrentMask() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

TEST(ThreadStart, TheNewThreadBlocksTheAsynchronousSignalsOnly) {
  const sigset_t before = CurrentMask();
  ASSERT_EQ(sigismember(&before, SIGINT), 0) << "the test runner blocks SIGINT itself";
  sigset_t seen;
  sigemptyset(&seen);
  StartThread([&seen] { seen = CurrentMask(); }).join();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGCHLD, SIGWINCH}) {
    EXPECT_EQ(sigismember(&seen, signal), 1) << strsignal(signal);
  }
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    EXPECT_EQ(sigismember(&seen, signal), 0) << strsignal(signal);
  }
  const sigset_t after = CurrentMask();
  for (int signal = 1; signal < NSIG; signal++) {
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << strsignal(signal);
  }
}

}  // namespace
