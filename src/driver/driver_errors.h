// The usage failure of the command driver and the front end: a command line they
// do not run ends as a CRunFailure whose text is "Incorrect command" in
// kUsageFailureFormat, the usage line and kBareError.
#pragma once

#include "messages/message_printer.h"

// Prints kUsageLine.
void PrintUsageLine(CMessagePrinter& messages);

// Raises the usage failure.
[[noreturn]] void FailIncorrectCommand();
