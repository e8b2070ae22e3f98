// The process entry of KORVANE: sets up the process and runs the front end.
#include <csignal>

#include "cmdline/text_conversion.h"
#include "frontend/front_end.h"

int main(int argc, char** argv) {
  // A closed output pipe must end the run with a write error and status 1, not
  // with a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // File names and case folding follow the user's character set; numbers and
  // messages stay as they are in every locale.
  AdoptEnvironmentLocale();
  return RunFrontEnd(argc, argv);
}
