// Pads a compressed output file with zero bytes to a multiple of four bytes, so
// images built from these files keep word alignment.
#pragma once

// Appends zero to three zero bytes to the existing file. On failure prints
// "\nError: Unable to perform size alignment of output file\n" on stderr and
// returns false.
bool AlignOutputFile(const char* fileName);
