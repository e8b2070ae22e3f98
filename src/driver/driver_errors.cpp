#include "driver/driver_errors.h"

#include <cstdio>

void PrintUsageLine() { std::fprintf(stderr, "\nUsage: KORVANE <e|d> [InputFilen] [OutputFile]\n"); }

void PrintUsageAndFail(const char* message) {
  std::fprintf(stderr, "\nError: %s\n\n", message);
  PrintUsageLine();
  throw CUsageFailure();
}
