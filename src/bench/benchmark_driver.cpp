/*
 * Binds the generic run to the LZMA coders through two factories, whose bare new objects the run
 * takes into CRefPtr.
 */
#include "bench/benchmark_driver.h"

#include "bench/benchmark_run.h"
#include "codec/lzma_decoder.h"
#include "codec/lzma_encoder.h"

int RunBenchmark(FILE* out, uint32_t iterations, uint32_t dictionarySize, bool isBT4) {
  return RunBenchmarkWithCoders(
      out, iterations, dictionarySize, isBT4, [] { return new CLzmaEncoder; }, [] { return new CLzmaDecoder; });
}
