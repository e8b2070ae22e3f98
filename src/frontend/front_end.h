// The program as a user runs it: `KORVANE <command> <input> <output> [-N]`.
// Checks the argument count and the preset, selects the SPARC address transform
// for `eat` (the driver applies it on the way into the encoder, and on the way
// out of the decoder for a stream marked as transformed), pads every compressed
// output file to a multiple of four bytes, closes the standard output stream
// with a check, and is the one place where a failure (raised from anywhere
// below) is printed and turned into the exit status.
#pragma once

#include "messages/message_printer.h"

// Runs one command line; argv[0] is passed on to the command driver unread.
// Every message goes through messages. Returns the exit status: 0 on success, 1
// on failure (0 also for a run without arguments and for a failed alignment;
// the benchmark's own result for `b`).
int RunFrontEnd(int argc, const char* const* argv, CMessagePrinter& messages);
