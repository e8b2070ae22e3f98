// The grouped coding of one LZMA stream on several threads. The input is cut into
// groups (group_plan.h); each worker takes the next group, codes it with liblzma's
// raw LZMA1 encoder primed with the bytes before it, at the caller's settings, and
// reads the decisions back out of that stream. The calling thread reads the input,
// hands the groups out, and codes the finished groups' decisions in order with the
// serial coder while the workers go on with the later ones; at most one group per
// worker plus one are in flight. All input, output and progress calls come from
// the calling thread.
#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>

#include "grouped/group_plan.h"

namespace grouped {

// What the grouped coding reads from and writes to; false from any call stops the
// coding (the caller knows why).
class IGroupedIo {
 public:
  virtual bool Read(uint8_t* data, size_t size, size_t* got) = 0;
  virtual bool Write(const uint8_t* data, size_t size) = 0;
  // The bytes the workers have parsed so far and the bytes written.
  virtual bool Progress(uint64_t inSize, uint64_t outSize) = 0;

 protected:
  ~IGroupedIo() = default;
};

enum class EGroupedResult { kDone, kStopped, kOutOfMemory, kFailed };

struct CGroupedJob {
  // The one-stream settings (lc, lp, pb, dictionary, mode, nice length, match
  // finder, depth); the preset dictionary is set per group.
  lzma_options_lzma options;
  bool endMarker = false;
  CGroupPlan plan;
  uint32_t threads = 1;  // at least 1
  const lzma_allocator* allocator = nullptr;  // for the workers' encoders
};

// The memory one worker thread costs under job: its encoder, its stack, and its
// share of the groups in flight (the bytes before and in a group, its stream and
// its decisions).
uint64_t MemoryPerThread(const CGroupedJob& job);

// The memory the groups in flight take beyond the threads' shares: one group more
// than there are threads is read ahead, and the group last coded is kept while
// the next is read after it.
uint64_t MemoryBesideThreads(const CGroupedJob& job);

EGroupedResult CodeGrouped(const CGroupedJob& job, IGroupedIo& io);

}  // namespace grouped
