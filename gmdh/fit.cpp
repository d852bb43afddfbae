/*
 * Registers the "fit" subcommand and its help text on the application.
 */
#include "cli.h"

namespace gmdh {
void add_fit(CLI::App& app) { app.add_subcommand("fit", "Fit a model to a table"); }
GMDH_SUBCOMMAND(10, add_fit);
}  // namespace gmdh
