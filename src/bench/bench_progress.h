// The progress object the encoder reports to during a timed compression. It
// starts the compression clock at the first report whose input count has reached
// the start threshold (the dictionary size), so the time spent filling the first
// dictionary is left out of the measurement, together with the bytes it took.
#pragma once

#include <cstdint>

#include "codec/coder_interfaces.h"
#include "streams/object_model.h"

class CBenchProgress : public CUnknownImpl<ICoderProgress> {
 public:
  explicit CBenchProgress(uint64_t startThreshold) : startThreshold_(startThreshold) {}

  // Clears the start for the next timed run.
  void Reset() {
    startSize_ = 0;
    startTime_ = 0;
  }

  // Starts the clock once; never asks the encoder to stop.
  HRESULT ReportProgress(const uint64_t* inSize, const uint64_t* outSize) override;

  // 0 while the clock has not started.
  uint64_t StartSize() const { return startSize_; }
  uint64_t StartTime() const { return startTime_; }

 private:
  uint64_t startThreshold_;
  uint64_t startSize_ = 0;
  uint64_t startTime_ = 0;
};
