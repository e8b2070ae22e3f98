// The process entry of KORVANE: sets up the process and runs the front end.
#include <clocale>
#include <csignal>

#include "frontend/front_end.h"

int main(int argc, char** argv) {
  // A closed output pipe must end the run with a write error and status 1, not
  // with a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // File names and case folding follow the user's locale.
  std::setlocale(LC_ALL, "");
  return RunFrontEnd(argc, argv);
}
