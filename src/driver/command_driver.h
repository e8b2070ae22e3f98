// The command driver: runs one command line of the form
// `<command> [input] [output] [switches]` with the commands e (compress), d
// (decompress) and b (benchmark), over files or the standard streams, in stream
// mode or in the in-memory mode (-f86).
#pragma once

#include <string>

// What the caller needs to know about a run besides its status.
struct CDriverOutcome {
  // Narrow name of the regular file the driver created as its output; empty when
  // it wrote to the standard output stream or created no file.
  std::string createdOutputFile;
};

// args[0] (the program name) is not looked at. Returns 0 on success, 1 after a
// printed failure, or the benchmark's result for b. Raises CUsageFailure (after
// "Incorrect command" has been printed), CMessageException (in-memory mode),
// CNewException, or a text-conversion error code.
int RunCommandDriver(int count, const char* const* args, CDriverOutcome* outcome = nullptr);
