#include "frontend/program_info.h"

#include <cstdio>
#include <cstring>

#include "messages/messages.h"

namespace {

// Follows the usage line, the one the driver prints to the standard error stream.
constexpr char kHelpText[] =
    "\n"
    "korvane <command> <input> <output> [-N]\n"
    "  e      compress input into output\n"
    "  eat    SPARC code: transform call addresses, then compress\n"
    "  d      decompress, undoing the transform when the stream says so\n"
    "korvane b <iterations> <anything>\n"
    "  b      benchmark on generated data, for example: korvane b 5 x\n"
    "\n"
    "Presets -0 to -5 (default -2) pick the literal context and position bits:\n"
    "  -0 lc0 lp0   -1 lc1 lp0   -2 lc0 lp1   -3 lc2 lp0   -4 lc1 lp1   -5 lc0 lp2\n"
    "\n"
    "Switches, written in place of a file name (several may be joined, the one\n"
    "that takes a value last, as in -sod16):\n"
    "  -si      read the standard input stream (the next name is the output)\n"
    "  -so      write the standard output stream\n"
    "  -eos     write an end marker and an unknown stored length\n"
    "  -f86     in-memory mode with the automatic x86 filter\n"
    "  -dN      dictionary of 2^N bytes, N from 0 to 28 (default 23)\n"
    "  -fbN     fast bytes, 5 to 273 (default 128)\n"
    "  -pbN     position bits, 0 to 4 (default 2)\n"
    "  -aN      mode: 0 fast, 1 normal, 2 thorough (default 2)\n"
    "  -mfNAME  match finder: BT2, BT3, BT4 (default), BT4B, HC3, HC4,\n"
    "           PAT2, PAT2H, PAT2R, PAT3H, PAT4H\n"
    "  -mtN     compress on N threads (0: one per processor), about 200 MiB each at\n"
    "           the defaults; one standard stream, the same bytes for every N; helps\n"
    "           from two groups of input up (16 MiB at the default dictionary)\n"
    "  -h, -?   print the usage line\n"
    "\n"
    "Messages go to the standard error stream. Exit status: 0 on success, 1 on failure.\n"
    "korvane --version prints the version; the manual page korvane(1) has the details.\n";

}  // namespace

bool PrintProgramInfoIfAsked(int argc, const char* const* argv) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsageLine, stdout);
    std::fputs(kHelpText, stdout);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("korvane %s\n", KORVANE_VERSION);
  } else {
    return false;
  }
  std::fflush(stdout);
  return true;
}
