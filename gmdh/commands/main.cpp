// gmdh: the workbench program (subcommands fit, equation, predict, report).
#include "cli.h"

int main(int argc, char** argv) { return gmdh::run_cli(argc, argv); }
