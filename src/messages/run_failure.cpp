/*
 * Builds failure texts and prints them, measuring each formatted text first so that its string
 * gets the exact size.
 */
#include "messages/run_failure.h"

#include <cstdarg>
#include <cstring>

#include "messages/messages.h"

std::string FormatMessage(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // Measuring uses up arguments, so the second pass reads its own copy.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The bound counts the terminating null: "\nError\n" has length 7, so 8 is passed and the null
  // lands on the string's own terminator.
  if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  return text;
}

CRunFailure ErrorFailure(const char* text) { return CRunFailure(FormatMessage(kErrorFormat, text)); }

int ReportRunFailure(CMessagePrinter& messages, const CRunFailure& failure) {
  messages.Print(failure.Text().c_str());
  // Some texts end without a line break; the shell's next prompt must not be glued to them.
  if (failure.Text().empty() || failure.Text().back() != '\n') messages.Print("\n");
  if (failure.CauseError() != 0) {
    messages.Printf(kFailureCauseFormat, failure.CauseName().c_str(), std::strerror(failure.CauseError()));
  }
  std::fflush(messages.Stream());
  return 1;
}
