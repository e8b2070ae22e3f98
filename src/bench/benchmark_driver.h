// The benchmark command: compresses and decompresses generated test data a given
// number of times, checks every decompression with a CRC-32 and prints a table of
// speeds and estimated instruction rates, one row per iteration and a row of
// averages, on the report stream. RunBenchmarkWithCoders is the same run over
// coder objects made by the given factories, so a caller can put other coders
// (such as test doubles of the LZMA coders) in their place.
#pragma once

#include <cstdint>
#include <cstdio>

class CLzmaEncoder;
class CLzmaDecoder;

// Each factory returns a new object with a reference count of 0 (as `new` does);
// the benchmark takes the first reference. A failed allocation raises CNewException.
struct CBenchCoderFactories {
  CLzmaEncoder* (*makeEncoder)();
  CLzmaDecoder* (*makeDecoder)();
};

// Returns 0 when every iteration finished (and at once, printing nothing, for 0
// iterations), 1 after printing the failure's message. Prints only to `out`.
// Allocation failures raise CNewException.
int RunBenchmark(FILE* out, uint32_t iterations, uint32_t dictionarySize, bool isBT4);

int RunBenchmarkWithCoders(FILE* out, uint32_t iterations, uint32_t dictionarySize, bool isBT4,
                           const CBenchCoderFactories& factories);
