/*
 * Adds the "equation" subcommand to the application through the GMDH_SUBCOMMAND macro.
 */
#include "cli.h"

namespace gmdh {
void add_equation(CLI::App& app) {
  app.add_subcommand("equation", "Show a run's model as equations");
}
GMDH_SUBCOMMAND(20, add_equation);
}  // namespace gmdh
