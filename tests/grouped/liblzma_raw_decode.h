// The grouped coding's tests check a stream with liblzma's own raw LZMA1 decoder:
// one helper decodes a whole stream of a known length, or of an unknown one ended
// by its end marker, and expects liblzma to find its end.
#pragma once

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdint>
#include <vector>

namespace grouped {

inline std::vector<uint8_t> DecodeWithLiblzma(const std::vector<uint8_t>& stream, lzma_options_lzma options,
                                              size_t size, bool endMarker) {
  options.ext_flags = 0;
  const uint64_t known = endMarker ? UINT64_MAX : size;
  options.ext_size_low = static_cast<uint32_t>(known);
  options.ext_size_high = static_cast<uint32_t>(known >> 32);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream decoder = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_raw_decoder(&decoder, filters), LZMA_OK);
  std::vector<uint8_t> output(size + 1);
  decoder.next_in = stream.data();
  decoder.avail_in = stream.size();
  decoder.next_out = output.data();
  decoder.avail_out = output.size();
  EXPECT_EQ(lzma_code(&decoder, LZMA_FINISH), LZMA_STREAM_END);
  output.resize(decoder.total_out);
  lzma_end(&decoder);
  return output;
}

}  // namespace grouped
