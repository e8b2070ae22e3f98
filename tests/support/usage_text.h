// The usage line and the report of an incorrect command as the program prints
// them, written out once for every test that expects them (and not taken from
// the program's own constants, so a changed text fails the tests).
#pragma once

#include <string>

namespace korvane_test {

inline const std::string kUsageText = "\nUsage: KORVANE <e|d> [InputFilen] [OutputFile]\n";
// What the driver prints for an incorrect command; the front end ends the run
// with "\nError\n" after it.
inline const std::string kIncorrectCommandText = "\nError: Incorrect command\n\n" + kUsageText;
// The whole report of an incorrect command through the executable.
inline const std::string kIncorrectCommandReport = kIncorrectCommandText + "\nError\n";

// The two lines after a refused command line: which argument and why, and where to look.
inline std::string RefusalLines(const std::string& reason) {
  return "korvane: " + reason + "\nTry 'korvane --help'.\n";
}
// An incorrect command with its reason, through the executable or the driver.
inline std::string IncorrectCommandReport(const std::string& reason) {
  return kIncorrectCommandReport + RefusalLines(reason);
}
// A command line of another count than the command, two arguments and an
// optional preset: the usage line and the reason.
inline std::string ArgumentCountReport(const std::string& reason) { return kUsageText + RefusalLines(reason); }

}  // namespace korvane_test
