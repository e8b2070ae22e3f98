// liblzma's raw LZMA1 coders run over a whole buffer in one call: the tests and
// the fuzz harnesses take them as the oracle of the streams the project writes
// and reads.
#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct CRawRun {
  lzma_ret result;              // of the one lzma_code call, or of making the coder where that failed
  std::vector<uint8_t> output;  // what it wrote
  size_t unread;                // the input bytes it left
};

// Encodes or decodes input with the LZMA1EXT filter of options into room for
// capacity bytes, the input finished at once.
inline CRawRun RunRawLiblzma(bool encode, const lzma_options_lzma& options, const std::vector<uint8_t>& input,
                             size_t capacity) {
  lzma_options_lzma filterOptions = options;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &filterOptions}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  CRawRun run{encode ? lzma_raw_encoder(&stream, filters) : lzma_raw_decoder(&stream, filters), {}, input.size()};
  if (run.result != LZMA_OK) return run;
  run.output.resize(capacity);
  stream.next_in = input.data();
  stream.avail_in = input.size();
  stream.next_out = run.output.data();
  stream.avail_out = capacity;
  run.result = lzma_code(&stream, LZMA_FINISH);
  run.output.resize(capacity - stream.avail_out);
  run.unread = stream.avail_in;
  lzma_end(&stream);
  return run;
}
