/*
 * Answers a command line made up of just --help or --version on standard output and tells the
 * caller whether it did. The help is the shared usage line followed by PrintHelpText, which mixes
 * fixed prose with loops over the preset, setting-switch and match-finder tables, so a row changed
 * in a table shows up in the help without an edit here. The pieces are printed in sequence and
 * rely on each other's line breaks and column widths.
 */
#include "frontend/program_info.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "codec/encoder_settings.h"
#include "driver/setting_switches.h"
#include "frontend/presets.h"
#include "messages/messages.h"

namespace {

// Follows the usage line, the one the driver prints to the standard error stream.
void PrintHelpText() {
  // The values fill the placeholders by position. With six presets and default 2, the last line
  // reads "Presets -0 to -5 (default -2)".
  std::printf(
      "\n"
      "korvane <command> <input> <output> [-N] [switches]\n"
      "  e      compress input into output\n"
      "  eat    SPARC code: transform call addresses, then compress\n"
      "  d      decompress, undoing the transform when the stream says so\n"
      "korvane b <iterations> <anything> [switches]\n"
      "  b      benchmark on generated data, for example: korvane b 5 x\n"
      "         (default %u rounds, dictionary -d%u)\n"
      "\n"
      "Presets -0 to -%d (default -%d) pick the literal context and position bits:\n",
      kBenchmarkDefaultIterations, kBenchmarkDictionaryLog, kPresetCount - 1, kDefaultPreset);
  // The switches without their '-': the preset sets them, a user cannot.
  for (int i = 0; i < kPresetCount; i++) {
    // Adding 1 skips the leading '-', so each string must start with one: preset 2 prints as "-2
    // lc0 lp1". No line break here; the next block's first one ends the row.
    std::printf("  -%d %s %s", i, kPresets[i].literalContextSwitch + 1, kPresets[i].literalPosSwitch + 1);
  }
  // This text is itself a format string, so a percent sign added to it must be doubled.
  std::printf(
      "\n\n"
      "Switches go anywhere after the command: before, between or after the names,\n"
      "or in place of one (-si and -so take the place of the input and the output:\n"
      "korvane e in -so -d26 > in.kv). The preset comes after the command and two\n"
      "more arguments. Several switches may be joined, the one that takes a value\n"
      "last, as in -sod16; after -- every argument is a name. In a line of three\n"
      "arguments and a preset at most, the preset's two switches come last, so a\n"
      "-- makes them names too, and lc and lp stay 3 and 0 unless a switch before\n"
      "it sets them: korvane e -sisolp2 -- < in > in.kv.\n"
      "  -si      read the standard input stream (the next name is the output)\n"
      "  -so      write the standard output stream\n"
      "  -eos     write an end marker and an unknown stored length\n"
      "  -f86     in-memory mode with the automatic x86 filter\n");
  for (const CSettingSwitch& setting : kSettingSwitches) {
    // A setting without a help name stays out of the list, and its null pointer never reaches %s.
    if (setting.helpName == nullptr) continue;
    std::printf("  %-8s %s (default %ls)\n", setting.helpName, setting.helpMeaning, setting.defaultText);
  }
  // Eleven spaces match the two spaces, eight-column name and one space of the rows above, which
  // lines the finder names up with the descriptions.
  std::printf("           ");
  for (uint32_t i = 0; i < kMatchFinderCount; i++) {
    std::printf("%ls%s", kMatchFinderNames[i], i + 1 < kMatchFinderCount ? ", " : "\n");
  }
  std::printf(
      "  -mtN     compress on N threads (0: one per processor), 233 MiB and 16 MiB a\n"
      "           thread at the defaults; one standard stream, the same bytes for every N;\n"
      "           helps from two groups of input up (over 512 KiB);\n"
      "           without -mt, KORVANE_THREADS=N in the environment does the same\n"
      "  -h, -?   print the usage line\n"
      "\n"
      "Messages go to the standard error stream. Exit status: 0 on success, 1 on failure.\n"
      "korvane --version prints the version; the manual page korvane(1) has the details.\n");
}

}  // namespace

bool PrintProgramInfoIfAsked(int argc, const char* const* argv) {
  // argc counts the program name too, so 2 means one argument and makes argv[1] readable.
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsageLine, stdout);
    PrintHelpText();
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("korvane %s\n", KORVANE_VERSION);
  } else {
    return false;
  }
  std::fflush(stdout);
  return true;
}
