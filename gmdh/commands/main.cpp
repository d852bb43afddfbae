// gmdh: the workbench program (subcommands fit, equation, predict, report).
#include <csignal>

#include "cli.h"
#include "temporaries.h"

int main(int argc, char** argv) {
  // The signal thread starts before any other thread: an interrupt removes
  // what was staged.  A file-size limit is a failed write, reported like any
  // other; so is a closed pipe, so that a fit can say its run was written
  // (a command with nothing written ends quietly by SIGPIPE, as before).
  dosfile::install_cleanup();
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  return gmdh::run_cli(argc, argv);
}
