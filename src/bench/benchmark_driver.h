// The benchmark command: compresses and decompresses generated test data a given
// number of times with the LZMA coders, checks every decompression with a CRC-32
// and prints a table of speeds and estimated instruction rates, one row per
// iteration and a row of averages, on the report stream.
#pragma once

#include <cstdint>
#include <cstdio>

// Returns 0 when every iteration finished (and at once, printing nothing, for 0
// iterations), 1 after printing the failure's message. Prints only to `out`.
// Allocation failures raise CNewException.
int RunBenchmark(FILE* out, uint32_t iterations, uint32_t dictionarySize, bool isBT4);
