// The program as a user runs it: `KORVANE <command> <input> <output> [-N]`.
// Checks the argument count and the preset, runs the SPARC address transform
// before compressing for `eat` and after decompressing a transformed stream,
// pads every compressed output file to a multiple of four bytes, and turns every
// failure into one message on stderr and the exit status.
#pragma once

// Runs one command line; argv[0] is passed on to the command driver unread.
// Returns the exit status: 0 on success, 1 on failure (0 also for a run without
// arguments and for a failed alignment; the benchmark's own result for `b`).
int RunFrontEnd(int argc, const char* const* argv);
