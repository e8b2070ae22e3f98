/*
 * Checks the exact text of the benchmark's rows, header, dash line and error messages. Figures are
 * built by hand with a duration of one second, so the expected speeds and ratings follow from the
 * sizes by plain arithmetic and do not depend on the machine. Each case prints into a fresh
 * captured report.
 */
#include "bench/benchmark_report.h"

#include <gtest/gtest.h>

#include <string>

#include "bench/bench_clock.h"
#include "captured_report.h"

namespace {

// With one second of ticks a speed is its size in KB and a rating its instruction count.
CBenchRowFigures OneSecondFigures(uint64_t encodedSize, uint64_t decodedSize, uint64_t compressedSize) {
  CBenchRowFigures figures;
  figures.encodedSize = encodedSize;
  // As many ticks as the clock counts in a second, whatever its resolution, so dividing by the
  // time changes nothing.
  figures.encodeTicks = TimerFrequency();
  figures.decodedSize = decodedSize;
  figures.decodeTicks = TimerFrequency();
  figures.compressedSize = compressedSize;
  return figures;
}

TEST(BenchmarkReportTest, RowsPrintSpeedAndRatingInFixedColumns) {
  struct Case {
    const char* name;
    uint32_t dictionarySize;
    bool isBt4;
    CBenchRowFigures figures;
    const char* ending;
    std::string expected;
  };
  // Encoding costs 2272 instructions a byte in the first case, 1500 in the second and 2000 in the
  // last, as dictionary and match finder differ. Thus 1024000 * 1500 = 1536000000 prints as 1536
  // MIPS. Fractions are dropped: decoding 1024 bytes takes 21504 instructions and prints as 0
  // MIPS.
  const Case cases[] = {
      // 1024000 * 2272 instructions; (1000000 * 250 + 51200000 * 21) instructions.
      {"typical", 2097152, true, OneSecondFigures(1024000, 51200000, 1000000), "\n",
       "  1000 KB/s   2326 MIPS      50000 KB/s   1325 MIPS\n"},
      {"averages", 32768, false, OneSecondFigures(1024000, 51200000, 1000000), "    Average\n",
       "  1000 KB/s   1536 MIPS      50000 KB/s   1325 MIPS    Average\n"},
      {"zero", 524288, true, OneSecondFigures(0, 0, 0), "\n",
       "     0 KB/s      0 MIPS          0 KB/s      0 MIPS\n"},
      // Wider figures push the rest of the row to the right.
      {"wide", 524288, true, OneSecondFigures(uint64_t{1234567} << 10, 1024, 0), "\n",
       "1234567 KB/s  2528393 MIPS          1 KB/s      0 MIPS\n"},
  };
  for (const Case& c : cases) {
    CCapturedReport report;
    PrintBenchRow(report.File(), c.dictionarySize, c.isBt4, c.figures, c.ending);
    EXPECT_EQ(report.Text(), c.expected) << c.name;
  }
}

TEST(BenchmarkReportTest, HeaderAndDashLineAreAsWideAsARow) {
  CCapturedReport report;
  PrintBenchHeader(report.File());
  PrintBenchDashLine(report.File());
  // 51 is the length of a row whose figures fit their columns, without its ending.
  EXPECT_EQ(report.Text(), "\n       Compressing                Decompressing\n\n" + std::string(51, '-') + "\n");
}

TEST(BenchmarkReportTest, CoderErrorsNameTheReason) {
  struct Case {
    HRESULT result;
    const char* text;
    const char* expected;
  };
  // User break and lack of memory replace the text passed in; other results, even the non-negative
  // S_FALSE and 5, print it.
  const Case cases[] = {
      {E_ABORT, "Encoder Error", "\nError: User break\n"},
      {E_OUTOFMEMORY, "Decode Error", "\nError: Can not allocate memory\n"},
      {E_FAIL, "Encoder Error", "\nError: Encoder Error\n"},
      {S_FALSE, "Decode Error", "\nError: Decode Error\n"},
      {5, "Decode Error", "\nError: Decode Error\n"},  // a raw operating-system error number
  };
  for (const Case& c : cases) {
    CCapturedReport report;
    ReportCoderError(report.File(), c.result, c.text);
    EXPECT_EQ(report.Text(), c.expected) << c.result;
  }
}

}  // namespace
