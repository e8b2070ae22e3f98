// The grouped back end of the LZMA encoder: one standard stream coded on several
// threads (the grouped library, whose workers parse with the encoder of our own),
// for the settings liblzma serves, when the threads property was set. The output
// bytes depend on the input and the settings only; an input known to fit in one
// group is coded by the liblzma back end as one stream, as without the property.
// The threads and every buffer are built by Prepare, so a run fails for memory
// before its output gets a byte; their count is lowered until the memory they
// take fits the settings' memory limit.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/coder_interfaces.h"
#include "codec/encoder_backend.h"
#include "codec/encoder_settings.h"
#include "codec/out_buffer.h"

namespace grouped {
class CGroupedCoder;
}

// asked, or for 0 the number of processors the calling thread may run on; never
// more than the grouped coding runs.
uint32_t ResolvedThreadCount(uint32_t asked);

// The number of worker threads the grouped coding of settings would run, given
// the input size when known: the threads asked for (0: one per allowed processor),
// no more than there are groups, reduced to fit settings.memoryLimit.
uint32_t GroupedThreadCount(const CEncoderSettings& settings, const uint64_t* inSize);

// The memory the grouped coding of settings takes on one thread: below it, even
// one thread does not fit.
uint64_t GroupedOneThreadMemory(const CEncoderSettings& settings, const uint64_t* inSize);

// True when the grouped coding would cut an input of inSize (null: unknown) into
// more than one group.
bool CodesInGroups(const uint64_t* inSize);

class CGroupedEncoderBackend final : public IEncoderBackend {
 public:
  CGroupedEncoderBackend();
  ~CGroupedEncoderBackend() override;
  CGroupedEncoderBackend(const CGroupedEncoderBackend&) = delete;
  CGroupedEncoderBackend& operator=(const CGroupedEncoderBackend&) = delete;

  // Builds the threads for settings and the input's size, kept for the next
  // Encode with the same ones. E_OUTOFMEMORY when their memory cannot be had.
  HRESULT Prepare(const CEncoderSettings& settings, const CInputShape& input) override;

  // Codes the whole of in as one stream into out (flushed at the end). Raises
  // COutBufferException when writing out fails, and what a worker raised. A stop
  // requested meanwhile gives E_ABORT.
  HRESULT Encode(const CEncoderSettings& settings, const CInputShape& input, IReadStream* in, COutBuffer& out,
                 ICoderProgress* progress) override;

 private:
  struct CPrepared;
  std::unique_ptr<CPrepared> prepared_;
};
