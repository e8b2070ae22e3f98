#include "frontend/front_end.h"

#include <cstdio>
#include <string>

#include "driver/command_driver.h"
#include "driver/driver_errors.h"
#include "driver/same_file_check.h"
#include "driver/transform_flag.h"
#include "frontend/output_alignment.h"
#include "frontend/program_info.h"
#include "frontend/temp_file.h"
#include "frontend/transform_pass.h"

namespace {

constexpr int kDriverArgumentCount = 6;
constexpr char kIncorrectCommand[] = "Incorrect command";
constexpr char kCanNotDeleteTemp[] = "\nError: can not delete temp file for address transform\n";
constexpr char kCanNotRenameOutput[] = "\nError: can rename output file to temp file for address transform\n";
constexpr char kCanNotOpenOutputTemp[] = "\nError: can not open output temp file for address transform\n";

// The literal-coding switches of presets -0 to -5.
struct CPreset {
  const char* literalContextSwitch;
  const char* literalPosSwitch;
};
constexpr CPreset kPresets[] = {
    {"-lc0", "-lp0"}, {"-lc1", "-lp0"}, {"-lc0", "-lp1"},
    {"-lc2", "-lp0"}, {"-lc1", "-lp1"}, {"-lc0", "-lp2"},
};
constexpr int kDefaultPreset = 2;

// Exactly "-0" to "-5"; -1 for anything else.
int ParsePreset(const char* text) {
  if (text[0] == '-' && text[1] >= '0' && text[1] <= '5' && text[2] == '\0') return text[1] - '0';
  return -1;
}

// The letter with the ASCII case bit set, so 'E' and 'e' compare equal.
char LowerAscii(char c) { return static_cast<char>(c | 0x20); }

bool IsEatCommand(const char* command) {
  return LowerAscii(command[0]) == 'e' && LowerAscii(command[1]) == 'a' && LowerAscii(command[2]) == 't' &&
         command[3] == '\0';
}

// For `eat`: refuses an output that is the input, then writes the transformed
// input to a new temporary file next to the output (in the working directory
// when the output is a switch such as -so).
bool PrepareTransformedInput(const char* inputName, const char* outputName, CTempFile* tempFile) {
  if (RefuseSameFile(inputName, outputName)) return false;
  const std::string directory = outputName[0] == '-' ? std::string(".") : DirectoryOf(outputName);
  if (!tempFile->CreateIn(directory)) {
    std::fputs(kCanNotOpenOutputTemp, stderr);
    return false;
  }
  return RunTransformPass(ETransformPass::kBeforeCompression, inputName, tempFile->Name());
}

// After `d` of a transformed stream: moves the decompressed file aside and
// writes it back transformed the other way. Data sent to the standard output
// stream cannot be moved, which is reported like a failed rename.
bool UndoTransformOfOutput(const std::string& outputName, CTempFile* tempFile) {
  if (outputName.empty() || !tempFile->TakeOver(outputName.c_str())) {
    std::fputs(kCanNotRenameOutput, stderr);
    return false;
  }
  if (!RunTransformPass(ETransformPass::kAfterDecompression, tempFile->Name(), outputName.c_str())) return false;
  if (!tempFile->Remove()) {
    std::fputs(kCanNotDeleteTemp, stderr);
    return false;
  }
  return true;
}

// Everything after the argument count, under the caller's exception mapping.
// The temporary file, if any, goes away on every way out of here.
int RunCommandLine(int argc, const char* const* argv) {
  int preset = kDefaultPreset;
  if (argc == 5) {
    preset = ParsePreset(argv[4]);
    if (preset < 0) PrintUsageAndFail(kIncorrectCommand);
  }
  const char* driverArgs[kDriverArgumentCount] = {
      argv[0], argv[1], argv[2], argv[3], kPresets[preset].literalContextSwitch, kPresets[preset].literalPosSwitch,
  };
  ClearTransformFlag();

  CTempFile tempFile;
  if (IsEatCommand(argv[1])) {
    SetTransformFlag();
    driverArgs[1] = "e";
    if (!PrepareTransformedInput(argv[2], argv[3], &tempFile)) return 1;
    driverArgs[2] = tempFile.Name();
  }

  CDriverOutcome outcome;
  if (RunCommandDriver(kDriverArgumentCount, driverArgs, &outcome) != 0) return 1;

  // `eat in -si` would have the driver compress the standard input stream into
  // the temporary file, which is deleted next: nothing would be kept.
  if (tempFile.Exists() && outcome.createdOutputFile == tempFile.Name()) PrintUsageAndFail(kIncorrectCommand);

  const char commandLetter = LowerAscii(driverArgs[1][0]);
  if (IsTransformFlagSet()) {
    if (commandLetter == 'e' && !tempFile.Remove()) {
      std::fputs(kCanNotDeleteTemp, stderr);
      return 1;
    }
    if (commandLetter == 'd' && !UndoTransformOfOutput(outcome.createdOutputFile, &tempFile)) return 1;
  }
  // Only a regular file the driver wrote is padded: never the standard output
  // stream, never a name that the driver took as a switch.
  if (commandLetter == 'e' && !outcome.createdOutputFile.empty()) {
    AlignOutputFile(outcome.createdOutputFile.c_str());
  }
  return 0;
}

}  // namespace

int RunFrontEnd(int argc, const char* const* argv) {
  if (PrintProgramInfoIfAsked(argc, argv)) return 0;
  if (argc != 4 && argc != 5) {
    PrintUsageLine();
    return argc == 1 ? 0 : 1;
  }
  try {
    return RunCommandLine(argc, argv);
  } catch (const CMessageException& exception) {
    std::fprintf(stderr, "\nError: %s\n", exception.Text());
    return 1;
  } catch (...) {
    std::fputs("\nError\n", stderr);
    return 1;
  }
}
