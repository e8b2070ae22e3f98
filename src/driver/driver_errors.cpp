#include "driver/driver_errors.h"

#include "messages/messages.h"

void PrintUsageLine(CMessagePrinter& messages) { messages.Print(kUsageLine); }

void PrintUsageAndFail(CMessagePrinter& messages, const char* message) {
  messages.Printf(kUsageFailureFormat, message);
  PrintUsageLine(messages);
  throw CUsageFailure();
}
