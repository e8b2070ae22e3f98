/*
 * Latches the time and input count of the first qualifying report; a nonzero startSize_ marks the
 * clock as started.
 */
#include "bench/bench_progress.h"

#include "bench/bench_clock.h"

HRESULT CBenchProgress::ReportProgress(const uint64_t* inSize, const uint64_t*) {
  if (inSize != nullptr && *inSize >= startThreshold_ && startSize_ == 0) {
    startTime_ = ReadTimer();
    startSize_ = *inSize;
  }
  return S_OK;
}
