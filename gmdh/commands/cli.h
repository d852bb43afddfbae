// The subcommands of gmdh and how they plug into the program.
//
// Each subcommand lives in a file of its own (fit.cpp, equation.cpp,
// predict.cpp, report.cpp) that defines one function adding it to the main
// CLI11 app and registers that function at namespace scope:
//
//   void add_predict(CLI::App& app) {
//     auto* cmd = app.add_subcommand("predict", "...");
//     ...
//     cmd->callback([=] { set_exit_status(do_predict(*opts)); });
//   }
//   GMDH_SUBCOMMAND(30, add_predict);
//
// The number orders the subcommands in `gmdh --help` (fit 10, equation 20,
// predict 30, report 40).  gmdh/CMakeLists.txt compiles every subcommand file
// into the executable itself, so the registration always runs.
//
// A callback leaves its exit status with set_exit_status(); an input fault is
// thrown as gmdh::input_error (gmdh/table.h), which run_cli prints as
// "gmdh: " + what() on standard error with exit status 1.
#pragma once

#include <string_view>

// The subcommand files include <CLI/CLI.hpp> themselves; main.cpp needs only
// run_cli and is spared the large header.
namespace CLI {
class App;
}  // namespace CLI

namespace gmdh {

// Exit statuses of gmdh, the same for every subcommand.
enum status : int {
  status_ok = 0,        // a model was built (or the command did its job)
  status_input = 1,     // bad input, or a failed read or write
  status_no_model = 2,  // the data allow no model (the run is still published)
  status_overflow = 3,  // the engine stopped on a single-precision overflow
};

void set_exit_status(int s);
int exit_status();

// Writes `text` to standard output and flushes it; a failed write is an
// input_error naming `what` ("standard output: the prediction could not be
// written").
void write_standard_output(std::string_view text, std::string_view what);

using add_subcommand_fn = void (*)(CLI::App&);
bool register_subcommand(int order, add_subcommand_fn add);

// Builds the app, parses, runs the chosen subcommand and returns the exit
// status (main.cpp is only this call).
int run_cli(int argc, char** argv);

}  // namespace gmdh

#define GMDH_SUBCOMMAND(order, fn) \
  static const bool gmdh_registered_##fn = ::gmdh::register_subcommand(order, fn)
