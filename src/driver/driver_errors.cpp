#include "driver/driver_errors.h"

#include "messages/messages.h"
#include "messages/run_failure.h"

void PrintUsageLine(CMessagePrinter& messages) { messages.Print(kUsageLine); }

void FailIncorrectCommand() {
  throw CRunFailure(FormatMessage(kUsageFailureFormat, kIncorrectCommand) + kUsageLine + kBareError);
}
