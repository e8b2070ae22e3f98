/*
 * Formats the benchmark's table and error lines. PrintBenchRow derives speeds and ratings from the
 * raw sizes and ticks through the bench_ratings formulas, so a row of sums over several iterations
 * prints their average rates without any division by the count.
 */
#include "bench/benchmark_report.h"

#include "bench/bench_ratings.h"

namespace {

// Each figure is printed as the low 32 bits of its value, as a signed int.
int LowWord(uint64_t value) { return static_cast<int>(static_cast<uint32_t>(value)); }

void PrintCell(FILE* out, uint64_t size, uint64_t ticks, uint64_t rating) {
  // The shift turns bytes into KB: 2097152 bytes in 1000000000 ticks, one second, print as 2048
  // KB/s.
  std::fprintf(out, "%6d KB/s  ", LowWord(RatePerSecond(size, ticks) >> 10));
  std::fprintf(out, "%5d MIPS", LowWord(rating / 1000000));
}

}  // namespace

void PrintBenchHeader(FILE* out) { std::fprintf(out, "\n       Compressing                Decompressing\n\n"); }

void PrintBenchRow(FILE* out, uint32_t dictionarySize, bool isBt4, const CBenchRowFigures& figures,
                   const char* ending) {
  PrintCell(out, figures.encodedSize, figures.encodeTicks,
            CompressRating(dictionarySize, isBt4, figures.encodeTicks, figures.encodedSize));
  // Two cells of 23 columns and this gap of 5 make the row's 51.
  std::fprintf(out, "     ");
  // The speed counts only the bytes produced, while the rating also weighs the compressed bytes
  // read.
  PrintCell(out, figures.decodedSize, figures.decodeTicks,
            DecompressRating(figures.decodeTicks, figures.decodedSize, figures.compressedSize));
  std::fprintf(out, "%s", ending);
}

void PrintBenchDashLine(FILE* out) { std::fprintf(out, "---------------------------------------------------\n"); }

void ReportCoderError(FILE* out, HRESULT result, const char* text) {
  const char* reason = text;
  // These two results have a cause worth naming whichever coder failed, so they override the
  // caller's text.
  if (result == E_ABORT) {
    reason = "User break";
  } else if (result == E_OUTOFMEMORY) {
    reason = "Can not allocate memory";
  }
  std::fprintf(out, "\nError: %s\n", reason);
}
