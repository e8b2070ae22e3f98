// The grouped coding's tests check a stream with liblzma's own raw LZMA1 decoder:
// one helper decodes a whole stream of a known length, or of an unknown one ended
// by its end marker, and expects liblzma to find its end.
#pragma once

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "liblzma_raw.h"

namespace grouped {

inline std::vector<uint8_t> DecodeWithLiblzma(const std::vector<uint8_t>& stream, lzma_options_lzma options,
                                              size_t size, bool endMarker) {
  options.ext_flags = 0;
  lzma_set_ext_size(options, endMarker ? UINT64_MAX : size);
  CRawRun run = RunRawLiblzma(false, options, stream, size + 1);
  EXPECT_EQ(run.result, LZMA_STREAM_END);
  return std::move(run.output);
}

}  // namespace grouped
