#include "frontend/front_end.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "cmdline/printable_name.h"
#include "cmdline/text_conversion.h"
#include "driver/command_driver.h"
#include "driver/driver_errors.h"
#include "driver/transform_flag.h"
#include "frontend/presets.h"
#include "frontend/program_info.h"
#include "frontend/sparc_transform.h"
#include "messages/messages.h"
#include "messages/run_failure.h"
#include "streams/console_streams.h"

namespace {

// The program name, then the preset's two switches ahead of the user's
// arguments, so a "--" among them leaves the switches switches.
constexpr int kPresetSwitchesEnd = 3;
// The preset comes after the command and the two names (or the switches that
// take their places): from the fourth argument on.
constexpr int kFirstPresetArgument = 4;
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

// Why a command line of one or two arguments is not one.
std::string TooFewArgumentsReason(int argc, const char* const* argv) {
  const char* command = argv[1];
  if (IsAsciiWord(command, "b")) return kBenchmarkTooFewArguments;
  if (!IsAsciiWord(command, "e") && !IsEatCommand(command) && !IsAsciiWord(command, "d")) {
    return FormatMessage(kNotACommandFormat, Printable(command).c_str());
  }
  if (argc == 2) return kMissingNames;
  return argv[2][0] == '-' ? kTooFewArguments : kMissingOutputName;
}

// Takes the preset out of the arguments: the driver gets its two switches.
void TakePreset(int position, const char* argument, int* preset) {
  const std::string shown = Printable(argument);
  if (position < kFirstPresetArgument) FailIncorrectCommand(FormatMessage(kPresetTooEarlyFormat, shown.c_str()));
  const int number = ParsePreset(argument);
  if (number < 0) FailIncorrectCommand(FormatMessage(kNotAPresetFormat, shown.c_str()));
  if (*preset >= 0) FailIncorrectCommand(FormatMessage(kSecondPresetFormat, shown.c_str()));
  *preset = number;
}

// Everything after the argument count, under the caller's exception mapping.
// The driver applies the address transform inside its streams: for `eat` on
// the way into the encoder, for a transformed stream on the way out of the
// decoder, whatever the output is.
int RunCommandLine(int argc, const char* const* argv, CMessagePrinter& messages) {
  std::vector<const char*> driverArgs(kPresetSwitchesEnd);
  driverArgs[0] = argv[0];
  int preset = -1;
  bool stopped = false;
  for (int i = 1; i < argc; i++) {
    if (!stopped && LooksLikePreset(argv[i])) {
      TakePreset(i, argv[i], &preset);
      continue;
    }
    if (std::strcmp(argv[i], kStopMarker) == 0) stopped = true;
    driverArgs.push_back(argv[i]);
  }
  if (preset < 0) preset = kDefaultPreset;
  driverArgs[1] = kPresets[preset].literalContextSwitch;
  driverArgs[2] = kPresets[preset].literalPosSwitch;
  ClearTransformFlag();
  // The command is the first argument; a switch before it takes its place, as
  // the driver allows, and then the run is neither eat nor padded.
  if (IsEatCommand(argv[1])) {
    SetTransformFlag();
    driverArgs[kPresetSwitchesEnd] = "e";
  }

  // Only the commands e and eat pad, and the driver pads only a regular file
  // named as the output, never the standard output stream.
  const bool padCompressedOutput = LowerAsciiLetter(argv[1][0]) == 'e';
  const int count = static_cast<int>(driverArgs.size());
  return RunCommandDriver(count, driverArgs.data(), TransformSparcCalls, padCompressedOutput, messages) != 0 ? 1 : 0;
}

// Fewer than three arguments after the program name are no command line, but
// from three on any number of switches may follow.
int RunArguments(int argc, const char* const* argv, CMessagePrinter& messages) {
  if (PrintProgramInfoIfAsked(argc, argv)) return 0;
  if (argc == 1) {
    PrintUsageLine(messages);
    return 0;
  }
  if (argc < kFirstPresetArgument) FailTooFewArguments(TooFewArgumentsReason(argc, argv));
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
