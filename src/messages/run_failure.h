// How a run ends with a failure. Whatever part of the program meets a failure
// that ends the run raises a CRunFailure with the exact text to print and, when
// the system gave a reason (a failed open, read, write or close), the name of the
// file it concerns as the messages print it ("(stdin)" and "(stdout)" for the
// standard streams) and the errno. The front end is the one place that catches
// it: ReportRunFailure prints the text, ends it with a line break, adds the
// reason as "korvane: NAME: REASON" and returns the status of a failure.
#pragma once

#include <string>

#include "messages/message_printer.h"

class CRunFailure {
 public:
  explicit CRunFailure(std::string text) : text_(std::move(text)) {}
  CRunFailure(std::string text, std::string causeName, int causeError)
      : text_(std::move(text)), causeName_(std::move(causeName)), causeError_(causeError) {}

  const std::string& Text() const { return text_; }
  // 0 when the failure has no system reason.
  int CauseError() const { return causeError_; }
  const std::string& CauseName() const { return causeName_; }

 private:
  std::string text_;
  std::string causeName_;
  int causeError_ = 0;
};

// The names of the standard streams in a reason line.
constexpr char kStandardInputName[] = "(stdin)";
constexpr char kStandardOutputName[] = "(stdout)";

// A message text filled in like printf.
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The fixed text printed as kErrorFormat.
CRunFailure ErrorFailure(const char* text);

// Prints the failure (the transient line erased first) and returns 1.
int ReportRunFailure(CMessagePrinter& messages, const CRunFailure& failure);
