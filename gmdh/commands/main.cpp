// gmdh: the workbench program (subcommands fit, equation, predict, report).
#include <csignal>

#include "cli.h"
#include "temporaries.h"

int main(int argc, char** argv) {
  // A file-size limit is a failed write, reported like any other; an
  // interrupt removes what was staged.
  std::signal(SIGXFSZ, SIG_IGN);
  dosfile::install_cleanup();
  return gmdh::run_cli(argc, argv);
}
