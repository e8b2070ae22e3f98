// Address-space limits for the allocation-failure tests: a limit of a little
// more than the process maps now, set in the process itself (for a death-test
// child) or in a forked child that runs a check under it, so allocations beyond
// the headroom fail there and the test process keeps its memory.
#pragma once

#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

namespace korvane_test {

// Lets this process map at most headroomBytes more than it maps now; false when
// the limit could not be set.
inline bool LimitAddressSpace(uint64_t headroomBytes) {
  unsigned long long mappedPages = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr) return false;
  const bool read = fscanf(statm, "%llu", &mappedPages) == 1;
  fclose(statm);
  if (!read || mappedPages == 0) return false;
  const rlim_t limit = static_cast<rlim_t>(mappedPages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroomBytes;
  const rlimit capped = {limit, limit};
  return setrlimit(RLIMIT_AS, &capped) == 0;
}

// Runs body in a child process limited to headroomBytes beyond its size at the
// fork; returns body's result, or -1 when the child died or the limit failed.
inline int RunWithAddressSpaceLimit(uint64_t headroomBytes, const std::function<int()>& body) {
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (!LimitAddressSpace(headroomBytes)) _exit(125);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  const int result = WEXITSTATUS(status);
  return result == 125 ? -1 : result;
}

// True when check held in a child limited as RunWithAddressSpaceLimit does.
inline bool HoldsUnderAddressSpaceLimit(uint64_t headroomBytes, const std::function<bool()>& check) {
  return RunWithAddressSpaceLimit(headroomBytes, [&check] { return check() ? 0 : 1; }) == 0;
}

}  // namespace korvane_test
