// The grouped back end of the LZMA encoder: one standard stream coded on several
// threads (the grouped library), for the settings liblzma serves, when the
// threads property was set. The output bytes depend on the input and the settings
// only; an input known to fit in one group is coded by the liblzma back end as
// one stream, which is the same stream a single group would give.
#pragma once

#include <cstdint>

#include "codec/coder_interfaces.h"
#include "codec/encoder_settings.h"
#include "codec/out_buffer.h"

// asked, or for 0 the number of processors the calling thread may run on.
uint32_t ResolvedThreadCount(uint32_t asked);

// The number of worker threads the grouped coding of settings would run, given
// the input size when known: the threads asked for (0: one per allowed processor),
// no more than there are groups, reduced to fit the memory.
uint32_t GroupedThreadCount(const CEncoderSettings& settings, const uint64_t* inSize);

// True when the grouped coding would cut an input of inSize (null: unknown) into
// more than one group.
bool CodesInGroups(const CEncoderSettings& settings, const uint64_t* inSize);

// Codes the whole of in as one stream into out (flushed at the end). Raises
// COutBufferException when writing out fails.
HRESULT EncodeGrouped(const CEncoderSettings& settings, const uint64_t* inSize, IReadStream* in, COutBuffer& out,
                      ICoderProgress* progress);
