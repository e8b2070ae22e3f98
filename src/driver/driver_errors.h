// The usage failures of the command driver and the front end. A command line
// they do not run ends as a CRunFailure: "Incorrect command" in
// kUsageFailureFormat, the usage line and kBareError (for a line of another
// count than the front end's command line, the usage line alone), then one line
// that names the argument refused and why, and where to look for help.
#pragma once

#include <string>

#include "messages/message_printer.h"

// Prints kUsageLine.
void PrintUsageLine(CMessagePrinter& messages);

// Raises the usage failure; reason is the refused argument and why, as in
// "-9: not a preset; presets are -0 to -5", or what is missing.
[[noreturn]] void FailIncorrectCommand(const std::string& reason);

// Raises the failure of a command line whose count is not the front end's: the
// usage line and the reason.
[[noreturn]] void FailArgumentCount(const std::string& reason);
