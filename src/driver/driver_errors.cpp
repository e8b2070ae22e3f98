#include "driver/driver_errors.h"

#include "messages/messages.h"
#include "messages/run_failure.h"

namespace {

std::string ReasonLines(const std::string& reason) {
  return FormatMessage(kRefusalReasonFormat, reason.c_str()) + kTryHelp;
}

}  // namespace

void PrintUsageLine(CMessagePrinter& messages) { messages.Print(kUsageLine); }

void FailIncorrectCommand(const std::string& reason) {
  throw CRunFailure(FormatMessage(kUsageFailureFormat, kIncorrectCommand) + kUsageLine + kBareError +
                    ReasonLines(reason));
}

void FailArgumentCount(const std::string& reason) { throw CRunFailure(kUsageLine + ReasonLines(reason)); }
