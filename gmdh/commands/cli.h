// The commands of gmdh, in one table, and the steps they share.
//
// Each command lives in a file of its own (fit.cpp, equation.cpp,
// predict.cpp, export.cpp, report.cpp) that defines one function adding its
// options and its action to the subcommand cli.cpp made for it from the
// table:
//
//   void add_predict(CLI::App& cmd, command_action& act) {
//     auto o = std::make_shared<predict_options>();
//     ...
//     act.run = [o](command_input& in) { return run_predict(*o, in); };
//   }
//
// run_cli prepares what the table's `needs` says before the action runs
// (command_input).  An action returns its exit status; an input fault is
// thrown as gmdh::input_error (table.h), which run_cli prints as
// "gmdh: " + what() on standard error with exit status 1.
#ifndef GMDH_COMMANDS_CLI_H
#define GMDH_COMMANDS_CLI_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model.h"
#include "run_dir.h"
#include "table.h"

// The command files include <CLI/CLI.hpp> themselves; main.cpp needs only
// run_cli and is spared the large header.
namespace CLI {
class App;
}  // namespace CLI

namespace gmdh {

// Exit statuses of gmdh, the same for every command.
enum status : int {
  status_ok = 0,        // a model was built (or the command did its job)
  status_input = 1,     // bad input, or a failed read or write
  status_no_model = 2,  // the data allow no model (the run is still published)
  status_overflow = 3,  // the engine stopped on a single-precision overflow
};

// For a message on memory run out: with several threads at work (each
// holds memory of its own), their count and that fewer need less; empty
// when this process has run on one thread only.
std::string threads_memory_note();

// Writes `text` to standard output and flushes it; a failed write is an
// input_error naming `what` and the cause ("standard output: the prediction
// could not be written (no space left on device)").  A reader that has gone
// (a closed pipe: `| head`) is a closed_output, which run_cli ends quietly by
// SIGPIPE, as the signal itself would have.
struct closed_output : input_error {
  using input_error::input_error;
};
void write_standard_output(std::string_view text, std::string_view what);

// `text` with every control character a terminal would act on shown as
// \xHH (two hex digits, as the engine shows them): the bytes below 0x20,
// DEL, and the C1 controls (U+0080..U+009F, or such a byte where it is not
// part of a UTF-8 character).  With `lines`, LF and TAB stand as they are.
// Other bytes, a backslash included, are left as they are.
std::string visible(std::string_view text, bool lines = false);
// Writes "gmdh: MESSAGE" and a line end on standard error, the message as
// visible() shows it: every "gmdh: ..." message goes through here.
void say(std::string_view message);
// write_standard_output for text meant for a person (the equations, the
// fit's summary): on a terminal as visible(text, true) shows it, else the
// bytes as they are.
void write_text_output(std::string_view text, std::string_view what);

// --sep and --decimal-comma of a command that reads a table.
struct table_format_options {
  std::string sep;
  bool decimal_comma = false;
  bool decimal_point = false;
  // The format they ask for; an unknown separator is an input_error.
  table_format format() const;
};
void add_table_format_options(CLI::App& cmd, table_format_options& o,
                              std::string_view table,
                              std::string_view comma_help);

// RUN and --from-records of a command that reads a run (the engine's own
// options for a run are kerun2::run_options).
struct run_dir_options {
  std::string run;
  bool from_records = false;
};
void add_run_options(CLI::App& cmd, run_dir_options& o);

// What a command works on, said in its help and prepared by run_cli.
enum class needs {
  table,           // a table of measured points
  run_with_model,  // a run directory whose run found a model
  run,             // any run directory
};

// What run_cli prepares for a command before its action runs, as its
// `needs` says.  For a run: RUN and --from-records (added by run_cli ahead
// of the command's own options, so RUN is the first word); for needs::run
// the directory held open; for needs::run_with_model the run's model, its
// notes said on standard error (a run without a model is said and the
// command ends with status_no_model, its action not run).  A command that
// needs a table reads it itself: the fit reads it in one pass, only the
// columns it uses, on its threads.
struct command_input {
  run_dir_options run;
  std::optional<open_run> dir;  // needs::run
  std::optional<model> md;      // needs::run_with_model
};

// A command's work once its words are parsed: `check` (when set) refuses
// what can be refused before the run is read; `run` does the work and
// returns the exit status.
struct command_action {
  std::function<void(const command_input&)> check;
  std::function<int(command_input&)> run;
};

// One command: its name and one-line help, what it needs (for a run with a
// model, the words of "the run holds no model to WHAT"), and the function
// that adds its options and action.
struct command {
  std::string_view name;
  std::string_view help;
  needs need;
  std::string_view no_model_to;
  void (*add)(CLI::App& cmd, command_action& act);
};

void add_fit(CLI::App& cmd, command_action& act);
void add_equation(CLI::App& cmd, command_action& act);
void add_predict(CLI::App& cmd, command_action& act);
void add_export(CLI::App& cmd, command_action& act);
void add_report(CLI::App& cmd, command_action& act);
void add_forecast(CLI::App& cmd, command_action& act);

// Builds the app from the table of commands, parses, runs the chosen command
// and returns the exit status (main.cpp is only this call).
int run_cli(int argc, char** argv);

}  // namespace gmdh

#endif
