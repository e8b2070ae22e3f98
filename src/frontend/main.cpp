// The process entry of KORVANE: sets up the process and runs the front end.
#include <csignal>
#include <cstdio>

#include "cmdline/text_conversion.h"
#include "frontend/front_end.h"
#include "messages/message_printer.h"
#include "streams/console_streams.h"

int main(int argc, char** argv) {
  // A closed standard stream must not lend its number to the input.
  HoldClosedStandardDescriptors();
  // A closed output pipe and a file size limit must end the run with a write
  // error and status 1, not with a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // File names and case folding follow the user's character set; numbers and
  // messages stay as they are in every locale.
  AdoptEnvironmentLocale();
  CMessagePrinter messages(stderr);
  return RunFrontEnd(argc, argv, messages);
}
