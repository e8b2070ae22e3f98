#include "frontend/front_end.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "cmdline/printable_name.h"
#include "cmdline/text_conversion.h"
#include "driver/command_driver.h"
#include "driver/command_plan.h"
#include "driver/driver_errors.h"
#include "driver/transform_flag.h"
#include "frontend/presets.h"
#include "frontend/program_info.h"
#include "frontend/sparc_transform.h"
#include "messages/messages.h"
#include "messages/run_failure.h"
#include "streams/console_streams.h"

namespace {

// The program name and the preset's two switches ahead of the user's arguments
// in the extended reading, so a "--" among them leaves the switches switches.
constexpr int kPresetSwitchesEnd = 3;
// The front end's own command line: the program name, the command, two names
// (or switches in their places) and an optional preset.
constexpr int kShortestCommandLine = 4;
constexpr int kCommandLineWithPreset = 5;
constexpr int kRoundsArgument = 2;
constexpr char kStopMarker[] = "--";

std::string Printable(const char* argument) { return PrintableName(ConvertToWide(CNarrowString(argument))).CStr(); }

// A '-' and a digit: a preset, or an argument meant as one; no switch starts so.
bool LooksLikePreset(const char* text) { return text[0] == '-' && text[1] >= '0' && text[1] <= '9'; }

// Exactly "-0" to "-5"; -1 for anything else.
int ParsePreset(const char* text) {
  if (text[0] == '-' && text[1] >= '0' && text[1] <= '5' && text[2] == '\0') return text[1] - '0';
  return -1;
}

bool IsAsciiWord(const char* text, const char* lowerWord) {
  for (; *lowerWord != '\0'; ++text, ++lowerWord) {
    if (LowerAsciiLetter(*text) != *lowerWord) return false;
  }
  return *text == '\0';
}

bool IsEatCommand(const char* command) { return IsAsciiWord(command, "eat"); }
bool IsHelpSwitch(const char* text) { return IsAsciiWord(text, "-h") || IsAsciiWord(text, "-?"); }

// Why a command line of one or two arguments is not one.
std::string TooFewArgumentsReason(int argc, const char* const* argv) {
  const char* command = argv[1];
  if (IsAsciiWord(command, "b")) return kBenchmarkTooFewArguments;
  if (argc == 2 && IsHelpSwitch(command)) return FormatMessage(kHelpSwitchAloneFormat, Printable(command).c_str());
  if (!IsAsciiWord(command, "e") && !IsEatCommand(command) && !IsAsciiWord(command, "d")) {
    return FormatMessage(kNotACommandFormat, Printable(command).c_str());
  }
  if (argc == 2) return kMissingNames;
  return argv[2][0] == '-' ? kTooFewArguments : kMissingOutputName;
}

// The command line as the front end hands it to the driver.
struct CDriverArguments {
  std::vector<const char*> entries;  // [0] the program name
  const char* inputName = nullptr;   // eat's input, a name whatever it looks like
};

// The six entries: the command, the two arguments after it and the preset's two
// switches last; for eat the command e and the input taken as a name, as the
// transform's pass took it.
CDriverArguments SixEntries(int argc, const char* const* argv) {
  const int preset = argc == kCommandLineWithPreset ? ParsePreset(argv[4]) : kDefaultPreset;
  CDriverArguments arguments;
  arguments.entries = {argv[0], argv[1], argv[2], argv[3]};
  if (IsEatCommand(argv[1])) {
    arguments.entries = {argv[0], "e", argv[3]};
    arguments.inputName = argv[2];
  }
  arguments.entries.push_back(kPresets[preset].literalContextSwitch);
  arguments.entries.push_back(kPresets[preset].literalPosSwitch);
  return arguments;
}

// Why a preset at this position is refused, or "" when it is taken.
std::string TakePreset(int position, const char* const* argv, int* preset) {
  const std::string shown = Printable(argv[position]);
  if (position < kShortestCommandLine) {
    // b takes its count of rounds there.
    const bool rounds = position == kRoundsArgument && IsAsciiWord(argv[1], "b");
    const char* format = rounds ? kRoundsWithSignFormat : kPresetTooEarlyFormat;
    return FormatMessage(format, shown.c_str());
  }
  const int number = ParsePreset(argv[position]);
  if (number < 0) return FormatMessage(kNotAPresetFormat, shown.c_str());
  if (*preset >= 0) return FormatMessage(kSecondPresetFormat, shown.c_str());
  *preset = number;
  return "";
}

// The position of the first "--" after the program name, or argc.
int FirstStopMarker(int argc, const char* const* argv) {
  int i = 1;
  while (i < argc && std::strcmp(argv[i], kStopMarker) != 0) i++;
  return i;
}

// The extended reading of a command line of three arguments or more: the preset
// taken from among them, its switches first, then the user's arguments. Returns
// why the line is refused, or "" with *arguments filled.
std::string ExtendedArguments(int argc, const char* const* argv, CDriverArguments* arguments) {
  std::vector<const char*>& entries = arguments->entries;
  entries.assign(kPresetSwitchesEnd, nullptr);
  entries[0] = argv[0];
  int preset = -1;
  bool stopped = false;
  for (int i = 1; i < argc; i++) {
    if (!stopped && LooksLikePreset(argv[i])) {
      const std::string reason = TakePreset(i, argv, &preset);
      if (!reason.empty()) return reason;
      continue;
    }
    if (std::strcmp(argv[i], kStopMarker) == 0) stopped = true;
    entries.push_back(argv[i]);
  }
  if (preset < 0) preset = kDefaultPreset;
  entries[1] = kPresets[preset].literalContextSwitch;
  entries[2] = kPresets[preset].literalPosSwitch;
  // The command is the first argument; a switch before it takes its place, as
  // the driver allows, and then the run is neither eat nor padded.
  if (IsEatCommand(argv[1])) entries[kPresetSwitchesEnd] = "e";
  return "";
}

CCommandPlan Plan(const CDriverArguments& arguments, EReading reading) {
  return PlanCommand(static_cast<int>(arguments.entries.size()), arguments.entries.data(), reading,
                     arguments.inputName);
}

// Plans a command line of three arguments or more. Each line that the six
// entries serve runs as they have it; the extended reading serves only the
// lines they refuse. A line both refuse gets the six entries' refusal (the
// usage line alone for a count other than 4 or 5) with the extended reading's
// reason, which knows the preset's place and the switches it adds. The extended
// reading takes a "--" only to let names after it start with '-': one with no
// name after it is refused (the six entries' reason, when they have one, says more).
CCommandPlan PlanCommandLine(int argc, const char* const* argv) {
  const bool sixEntries = argc == kShortestCommandLine || (argc == kCommandLineWithPreset && ParsePreset(argv[4]) >= 0);
  CCommandPlan sixEntryPlan;
  if (sixEntries) {
    sixEntryPlan = Plan(SixEntries(argc, argv), EReading::kSixEntries);
    if (!sixEntryPlan.refusal.incorrectCommand) return sixEntryPlan;
  }
  CDriverArguments extended;
  std::string reason;
  if (FirstStopMarker(argc, argv) == argc - 1) {
    reason = sixEntries ? sixEntryPlan.refusal.text : FormatMessage(kStopMarkerLastFormat, kStopMarker);
  } else {
    reason = ExtendedArguments(argc, argv, &extended);
  }
  if (reason.empty()) {
    CCommandPlan plan = Plan(extended, EReading::kExtended);
    if (!plan.refusal.incorrectCommand) return plan;
    reason = plan.refusal.text;
  }
  if (!sixEntries && argc != kCommandLineWithPreset) FailArgumentCount(reason);
  if (!sixEntries) FailIncorrectCommand(reason);
  sixEntryPlan.refusal.text = reason;
  return sixEntryPlan;
}

// Everything after the argument count, under the caller's exception mapping.
// The driver applies the address transform inside its streams: for `eat` on
// the way into the encoder, for a transformed stream on the way out of the
// decoder, whatever the output is.
int RunCommandLine(int argc, const char* const* argv, CMessagePrinter& messages) {
  ClearTransformFlag();
  if (IsEatCommand(argv[1])) SetTransformFlag();
  const CCommandPlan plan = PlanCommandLine(argc, argv);
  // Only the commands e and eat pad, and the driver pads only a regular file
  // named as the output, never the standard output stream.
  const bool padCompressedOutput = LowerAsciiLetter(argv[1][0]) == 'e';
  return RunPlannedCommand(plan, TransformSparcCalls, padCompressedOutput, messages) != 0 ? 1 : 0;
}

// Fewer than three arguments after the program name are no command line, but
// from three on any number of switches may follow.
int RunArguments(int argc, const char* const* argv, CMessagePrinter& messages) {
  if (PrintProgramInfoIfAsked(argc, argv)) return 0;
  if (argc == 1) {
    PrintUsageLine(messages);
    return 0;
  }
  if (argc < kShortestCommandLine) FailArgumentCount(TooFewArgumentsReason(argc, argv));
  return RunCommandLine(argc, argv, messages);
}

}  // namespace

// The one place a failure is printed and turned into the status.
int RunFrontEnd(int argc, const char* const* argv, CMessagePrinter& messages) {
  try {
    const int status = RunArguments(argc, argv, messages);
    // Data written to the standard output stream counts only once it is closed.
    if (!CloseStandardOutput() && status == 0) {
      const int reason = errno;
      throw CRunFailure(kWriteError, kStandardOutputName, reason);
    }
    return status;
  } catch (const CRunFailure& failure) {
    return ReportRunFailure(messages, failure);
  } catch (...) {
    // An allocation failure, or anything else that carries no text.
    return ReportRunFailure(messages, CRunFailure(kBareError));
  }
}
