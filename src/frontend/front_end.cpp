#include "frontend/front_end.h"

#include "base/ascii_case.h"
#include "driver/command_driver.h"
#include "driver/driver_errors.h"
#include "driver/transform_flag.h"
#include "frontend/presets.h"
#include "frontend/program_info.h"
#include "frontend/sparc_transform.h"
#include "messages/messages.h"

namespace {

constexpr int kDriverArgumentCount = 6;

// Exactly "-0" to "-5"; -1 for anything else.
int ParsePreset(const char* text) {
  if (text[0] == '-' && text[1] >= '0' && text[1] <= '5' && text[2] == '\0') return text[1] - '0';
  return -1;
}

bool IsEatCommand(const char* command) {
  return LowerAsciiLetter(command[0]) == 'e' && LowerAsciiLetter(command[1]) == 'a' &&
         LowerAsciiLetter(command[2]) == 't' && command[3] == '\0';
}

// Everything after the argument count, under the caller's exception mapping.
// The driver applies the address transform inside its streams: for `eat` on
// the way into the encoder, for a transformed stream on the way out of the
// decoder, whatever the output is.
int RunCommandLine(int argc, const char* const* argv, CMessagePrinter& messages) {
  int preset = kDefaultPreset;
  if (argc == 5) {
    preset = ParsePreset(argv[4]);
    if (preset < 0) PrintUsageAndFail(messages, kIncorrectCommand);
  }
  const char* driverArgs[kDriverArgumentCount] = {
      argv[0], argv[1], argv[2], argv[3], kPresets[preset].literalContextSwitch, kPresets[preset].literalPosSwitch,
  };
  ClearTransformFlag();
  if (IsEatCommand(argv[1])) {
    SetTransformFlag();
    driverArgs[1] = "e";
  }

  // Only the commands e and eat pad, and the driver pads only a regular file
  // named as the output, never the standard output stream.
  const bool padCompressedOutput = LowerAsciiLetter(argv[1][0]) == 'e';
  return RunCommandDriver(kDriverArgumentCount, driverArgs, TransformSparcCalls, padCompressedOutput, messages) != 0
             ? 1
             : 0;
}

}  // namespace

int RunFrontEnd(int argc, const char* const* argv, CMessagePrinter& messages) {
  if (PrintProgramInfoIfAsked(argc, argv)) return 0;
  if (argc != 4 && argc != 5) {
    PrintUsageLine(messages);
    return argc == 1 ? 0 : 1;
  }
  try {
    return RunCommandLine(argc, argv, messages);
  } catch (const CMessageException& exception) {
    messages.Printf(kErrorFormat, exception.Text());
    return 1;
  } catch (...) {
    messages.Print(kBareError);
    return 1;
  }
}
