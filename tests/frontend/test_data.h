// Inputs for the end-to-end tests of the program: the generated data, the
// SPARC library used as real code, and the header helpers.
#pragma once

#include "compressed_header.h"
#include "test_data_generators.h"

namespace korvane_test {

constexpr char kSparcLibrary[] = "/usr/sparc64-linux-gnu/lib/libc.so.6";

}  // namespace korvane_test
