#include "base/processor_affinity.h"

#include <sched.h>

namespace {

// Masks larger than the fixed cpu_set_t come from the kernel only in a buffer of
// their own size; it answers EINVAL while the buffer is too small.
constexpr int kMostProcessorsAsked = 1 << 16;

}  // namespace

unsigned AllowedProcessorCount() {
  for (int processors = CPU_SETSIZE; processors <= kMostProcessorsAsked; processors *= 2) {
    cpu_set_t* mask = CPU_ALLOC(processors);
    if (mask == nullptr) return 0;
    const size_t bytes = CPU_ALLOC_SIZE(processors);
    CPU_ZERO_S(bytes, mask);
    const bool read = sched_getaffinity(0, bytes, mask) == 0;
    const int allowed = read ? CPU_COUNT_S(bytes, mask) : 0;
    CPU_FREE(mask);
    if (read) return static_cast<unsigned>(allowed);
  }
  return 0;
}

bool SecondProcessorAllowed() {
  const unsigned allowed = AllowedProcessorCount();
  return allowed == 0 || allowed >= 2;
}
