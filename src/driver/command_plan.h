// The command driver's first step: parses and checks a whole argument vector
// (the command, the mode, the stream switches and every coder setting) before
// any file is opened or created, so a refused command line leaves every file as
// it was, and decides every rule of the modes once: the run gets plain values
// and asks the switches nothing. Only the names stay for the run: the input is
// opened before the output name is looked for.
//
// Every switch that takes a value is read through one table, kSettingSwitches:
// the switch, how its text is read, its default and the encoder property that
// takes it. The ranges in the table are words of the help text and of the
// refusals only: the encoder's SetProperties refuses a value out of range as its
// own contract (the benchmark and the tests set properties without any switch),
// so a second check here could only drift from it. The plan has an encoder take
// the values one by one, so an out-of-range value is refused before anything is
// opened, naming its switch. Every refusal of the command line is the one
// incorrect command with a line that says which argument and why.
//
// The thread count of e comes from -mtN, or, without it, from KORVANE_THREADS
// in the environment.
//
// The front end's six entries (the command, two arguments and the preset's two
// switches last) are read as a driver of thirteen switches reads them: no -mt,
// the plain arguments beyond the names the streams take are ignored, and a
// refusal waits for the step of the run at which that driver meets it (the
// input is opened before the output's name is looked for, the output before the
// settings are checked), so a missing input is reported before a missing output
// name. The extended reading takes -mt, wants exactly the names the streams
// need and refuses before anything is opened.
#pragma once

#include <cstdint>
#include <string>

#include "cmdline/string_vector.h"
#include "codec/lzma_encoder.h"
#include "driver/setting_switches.h"

enum class ECommandKind { kHelp, kBenchmark, kEncode, kDecode };

enum class EReading {
  kSixEntries,  // the front end's six entries, as read without the extensions
  kExtended,    // with -mt and the check of the names
};

// The step of a run at which a refusal ends it; the run opens what comes before.
enum class ERunStage { kNone, kBeforeInput, kAfterInput, kAfterOutput };

struct CRefusal {
  ERunStage stage = ERunStage::kNone;
  // An incorrect command, whose text is the reason line; else a mode that cannot
  // serve the streams asked for, whose text is printed as kErrorFormat.
  bool incorrectCommand = false;
  std::string text;
};

// What e does with an input that has no known length (a pipe, a device, the
// standard input stream).
enum class EWithoutInputLength {
  kEndMarker,                     // the stream ends with an end marker
  kLengthPatchedInSeekableOutput,  // transformed: the output must be seekable, the length is written at the end
  kRefused,                       // the in-memory mode needs a whole regular file
};

struct CCommandPlan {
  ECommandKind kind = ECommandKind::kHelp;
  // Set when the command line is refused; the fields below hold what was
  // decided up to the refusal's stage.
  CRefusal refusal;
  // kHelp of a named input taken apart (eat): the input is opened first.
  bool helpAfterInput = false;
  // The plain arguments: [0] the command, then the names the run takes in turn.
  CStringVector plainArguments;
  bool standardInput = false;
  bool standardOutput = false;
  bool inMemory = false;            // -f86
  bool transformed = false;         // e with the transform flag set
  bool endMarkerRequested = false;  // -eos, or -si
  EWithoutInputLength withoutInputLength = EWithoutInputLength::kEndMarker;
  // The dictionary size for the benchmark and the in-memory mode.
  uint32_t dictionarySize = 0;
  // -mt: the grouped coding on this many threads, in both modes.
  bool grouped = false;
  uint32_t threads = 0;
  uint32_t benchmarkIterations = 0;
  bool benchmarkMatchFinderIsBT4 = false;
  // For e in stream mode: the value of every setting switch (or its default), in
  // the order of kSettingSwitches; texts have static storage.
  PropertyValue settings[kSettingSwitchCount];
};

// Plans the command line args[1..count-1] (args[0] is not looked at). A command
// line the driver does not run, or a mode that cannot serve the streams asked for
// (kInMemoryNeedsAFile, and kNoKnownLength for a transformed stream with an end
// marker or the standard input), comes back as the plan's refusal; a
// KORVANE_THREADS that is not a number raises a CRunFailure. inputName, when
// given, is the input of e whatever it looks like (the front end's eat): it is
// the first name, opened before anything else of the command line is refused.
CCommandPlan PlanCommand(int count, const char* const* args, EReading reading, const char* inputName = nullptr);

// Raises the plan's refusal when it ends the run at stage: the usage failure
// (driver_errors.h) for an incorrect command, else a CRunFailure.
void RaiseRefusalAt(const CCommandPlan& plan, ERunStage stage);

// Whether e of an input with or without a known length writes an end marker.
bool EndMarkerFor(const CCommandPlan& plan, bool inputLengthKnown);

// Gives encoder the plan's settings and the end marker; false when the encoder
// refuses one of them.
bool ConfigureEncoder(const CCommandPlan& plan, bool endMarker, CLzmaEncoder& encoder);
