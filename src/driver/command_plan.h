// The command driver's first step: parses and checks a whole argument vector
// (the command, the mode, the stream switches and every coder setting) before
// any file is opened or created, so a refused command line leaves every file as
// it was. Only the names stay for the run: the input is opened before the output
// name is looked for. The driver then runs the plan.
//
// Every switch that takes a value is read through one table, kSettingSwitches:
// the switch, how its text is read, its default and the encoder property that
// takes it. The ranges in the table are words of the help text only: the
// encoder's SetProperties refuses a value out of range as its own contract (the
// benchmark and the tests set properties without any switch), so a second check
// here could only drift from it. The plan applies the values to the encoder it
// returns, so an out-of-range value is still refused before anything is opened,
// and every refusal, a value that is no number or one the encoder refuses, is
// the one kIncorrectCommand.
#pragma once

#include <cstdint>

#include "cmdline/string_vector.h"
#include "codec/lzma_encoder.h"
#include "messages/message_printer.h"
#include "streams/object_model.h"

enum class ECommandKind { kHelp, kBenchmark, kEncode, kDecode };

struct CCommandPlan {
  ECommandKind kind = ECommandKind::kHelp;
  // The plain arguments: [0] the command, then the names the run takes in turn.
  CStringVector plainArguments;
  bool standardInput = false;
  bool standardOutput = false;
  bool inMemory = false;           // -f86
  bool endMarkerRequested = false;  // -eos, or -si
  // The dictionary size for the benchmark and the in-memory mode.
  uint32_t dictionarySize = 0;
  // -mt for the in-memory mode: the grouped coding on this many threads.
  bool grouped = false;
  uint32_t threads = 0;
  uint32_t benchmarkIterations = 0;
  bool benchmarkMatchFinderIsBT4 = false;
  // For e in stream mode: an encoder that took every setting; the end marker is
  // set once the input is known.
  CRefPtr<CLzmaEncoder> encoder;
};

// Raises CUsageFailure (after printing kIncorrectCommand and the usage line) for
// a command line the driver does not run, and CMessageException for a mode that
// cannot serve the streams asked for (kInMemoryNeedsAFile, and kNoKnownLength
// for a transformed stream without a known length).
CCommandPlan PlanCommand(int count, const char* const* args, CMessagePrinter& messages);
