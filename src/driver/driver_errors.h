// The two ways besides a printed message in which the command driver ends a run:
// the usage failure (after "Incorrect command" and the usage line have been
// printed) and the message exception of the in-memory mode, whose text the front
// end prints as "\nError: %s\n". The front end maps the usage failure, like any
// exception that is not a message exception, to "\nError\n".
#pragma once

// Raised by PrintUsageAndFail; carries -1 and no text, so no handler takes it for
// a message exception.
struct CUsageFailure {
  int code = -1;
};

// Carries a zero-terminated text with static storage (the in-memory mode's fixed
// messages).
class CMessageException {
 public:
  explicit CMessageException(const char* text) : text_(text) {}
  const char* Text() const { return text_; }

 private:
  const char* text_;
};

// The message exception of a run whose input did not keep still: a file that
// grew or shrank while it was read, so what was stored is not what it holds.
constexpr char kInputChanged[] = "the input changed while it was read";

// Prints "\nUsage: KORVANE <e|d> [InputFilen] [OutputFile]\n" on stderr.
void PrintUsageLine();

// Prints "\nError: <message>\n\n" and the usage line on stderr, then raises
// CUsageFailure.
[[noreturn]] void PrintUsageAndFail(const char* message);
