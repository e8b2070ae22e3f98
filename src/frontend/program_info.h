// The two requests a user makes before anything else: `korvane --help` prints
// the usage line and a short summary of the commands, presets and switches,
// `korvane --version` prints "korvane VERSION". Both write to the standard
// output stream, so their text can be piped into a pager, and are recognised
// only as the one and only argument; every other command line goes on to the
// usual argument checks.
#pragma once

// Prints the help text or the version when the command line is exactly
// `--help` or `--version` and returns true; returns false, printing nothing,
// for any other command line.
bool PrintProgramInfoIfAsked(int argc, const char* const* argv);
