// The benchmark's report on its report stream: the table header, a row of speed
// (KB/s) and instruction rate (MIPS) for compression and decompression, the dash
// line above the averages, and the message for a failed coder call.
#pragma once

#include <cstdint>
#include <cstdio>

#include "streams/result_codes.h"

// What one row is computed from; the averages row uses the sums over all iterations.
struct CBenchRowFigures {
  uint64_t encodedSize = 0;     // bytes compressed after the clock started
  uint64_t encodeTicks = 0;
  uint64_t decodedSize = 0;     // bytes produced by the timed decompression
  uint64_t decodeTicks = 0;
  uint64_t compressedSize = 0;  // bytes the timed decompression read
};

void PrintBenchHeader(FILE* out);
// The 51 columns of a row (more when a figure is wider than its column), then ending.
void PrintBenchRow(FILE* out, uint32_t dictionarySize, bool isBt4, const CBenchRowFigures& figures,
                   const char* ending);
void PrintBenchDashLine(FILE* out);
// "\nError: " + reason + "\n": the reason for E_ABORT and E_OUTOFMEMORY, else text.
void ReportCoderError(FILE* out, HRESULT result, const char* text);
