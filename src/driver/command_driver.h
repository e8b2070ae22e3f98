// The command driver: runs one command line of the form
// `<command> [input] [output] [switches]` with the commands e (compress), d
// (decompress) and b (benchmark), over files or the standard streams, in stream
// mode or in the in-memory mode (-f86). It plans the whole command first, owns
// the output from its creation to a checked close, and applies the address
// transform inside the streams when the transform flag is set.
#pragma once

#include "driver/command_plan.h"
#include "messages/message_printer.h"
#include "streams/word_filter_streams.h"

// args[0] (the program name) is not looked at. addressTransform runs in the
// encoding direction over the input of e while the transform flag is set, and
// in the decoding direction over the output of d of a stream marked as
// transformed. Every message goes through messages; the benchmark reports on
// its stream. padCompressedOutput: a successful e pads a regular file named as
// its output (never a stream, device or FIFO) with zero bytes to a multiple of
// four; a failure of that prints kAlignmentFailed and leaves the run a success.
// Returns 0 on success or the benchmark's result for b; every failure is raised,
// as a CRunFailure or, for an allocation failure, CNewException or std::bad_alloc.
// The command line is read in the extended reading (command_plan.h).
int RunCommandDriver(int count, const char* const* args, WordFilter addressTransform, bool padCompressedOutput,
                     CMessagePrinter& messages);

// Runs a plan as RunCommandDriver runs its own; the plan's refusal ends the run
// at its stage, after the input or the output was opened (a new output is
// discarded then, and an existing one stays as it was).
int RunPlannedCommand(const CCommandPlan& plan, WordFilter addressTransform, bool padCompressedOutput,
                      CMessagePrinter& messages);
