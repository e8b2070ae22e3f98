// The two ways besides a printed message in which the command driver ends a run:
// the usage failure (after "Incorrect command" and the usage line have been
// printed) and the message exception, whose text (one of messages.h) the front
// end prints as kErrorFormat. The front end maps the usage failure, like any
// exception that is not a message exception, to kBareError.
#pragma once

#include "messages/message_printer.h"

// Raised by PrintUsageAndFail; carries no text, so no handler takes it for a
// message exception.
struct CUsageFailure {};

// Carries a zero-terminated text with static storage (the fixed texts of messages.h).
class CMessageException {
 public:
  explicit CMessageException(const char* text) : text_(text) {}
  const char* Text() const { return text_; }

 private:
  const char* text_;
};

// Prints kUsageLine.
void PrintUsageLine(CMessagePrinter& messages);

// Prints message as kUsageFailureFormat and the usage line, then raises
// CUsageFailure.
[[noreturn]] void PrintUsageAndFail(CMessagePrinter& messages, const char* message);
