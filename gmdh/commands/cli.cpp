#include "cli.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dos_file.h"
#include "table.h"
#include "temporaries.h"
#include "workers.h"

namespace gmdh {
namespace {

// Every command, in the order `gmdh --help` lists them.
constexpr command commands[] = {
    {"fit",
     "Fit a model to a table: builds a run directory with the column files, "
     "the deck ftn2, the report "
     "ftn6, the records ftn3 and model.json, and prints a summary.",
     needs::table, add_fit},
    {"equation",
     "Show the final model of a run as equations in the table's units",
     needs::run_with_model, add_equation},
    {"predict", "Apply a run's final model to the rows of a new table",
     needs::run_with_model, add_predict},
    {"export",
     "Write a run's final model as Python, R, C, SQL or a spreadsheet",
     needs::run_with_model, add_export},
    {"report", "Write a run's report as one self-contained HTML page",
     needs::run, add_report},
};

int g_status = status_ok;

}  // namespace

std::string threads_memory_note() {
  const int threads = kerun2::most_threads_asked();
  if (threads <= 1) return "";
  return std::to_string(threads) +
         " threads at work, each with memory of its own: a smaller "
         "--threads N needs less, --threads 1 the least";
}

void set_exit_status(int s) { g_status = s; }
int exit_status() { return g_status; }

void write_standard_output(std::string_view text, std::string_view what) {
  errno = 0;
  const bool written =
      std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int err = errno;
    const std::string said =
        "standard output: " + std::string{what} + " could not be written" +
        (err != 0 ? " (" + dosfile::cause_text(err) + ")" : std::string{});
    if (err == EPIPE) throw closed_output{said};
    throw input_error{said};
  }
}

table_format table_format_options::format() const {
  table_format f;
  if (!sep.empty()) {
    if (sep == "tab" || sep == "\\t" || sep == "\t")
      f.sep = '\t';
    else if (sep == "blank" || sep == "space" || sep == " ")
      f.sep = ' ';
    else if (sep == "bar")
      f.sep = '|';
    else if (sep == "," || sep == ";" || sep == "|")
      f.sep = sep[0];
    else
      throw input_error{"--sep " + sep + ": give one of , ; tab | blank"};
  }
  if (decimal_comma && decimal_point)
    throw input_error{"--decimal-comma and --decimal-point: give one of them"};
  if (decimal_comma) f.decimal_comma = 1;
  if (decimal_point) f.decimal_comma = 0;
  return f;
}

void add_table_format_options(CLI::App& cmd, table_format_options& o,
                              std::string_view table,
                              std::string_view comma_help) {
  cmd.add_option("--sep", o.sep,
                 std::string{table} +
                     ": , ; tab | or blank (R's write.table, names quoted); "
                     "default: detected from the header "
                     "and the first rows");
  cmd.add_flag("--decimal-comma", o.decimal_comma, std::string{comma_help});
  cmd.add_flag("--decimal-point", o.decimal_point,
               "Numbers have a decimal point (default: the mark the numbers of "
               "the table use)");
}

void add_run_options(CLI::App& cmd, run_options& o) {
  cmd.add_option(
         "RUN", o.run,
         "Run directory (made by gmdh fit, or of the original programs)")
      ->required();
  cmd.add_flag(
      "--from-records", o.from_records,
      "Without model.json and ftn2: use ftn3's five-digit coefficients");
}

std::optional<model> load_model_or_say(const run_options& o,
                                       std::string_view what) {
  std::vector<std::string> notes;
  load_options lo;
  lo.from_records = o.from_records;
  model m = load_run(o.run, lo, notes);
  for (const auto& n : notes) std::fprintf(stderr, "gmdh: %s\n", n.c_str());
  if (!m.run.has_model()) {
    std::fprintf(stderr, "gmdh: %s: the run holds no model to %.*s%s%s\n",
                 o.run.c_str(), static_cast<int>(what.size()), what.data(),
                 m.run.no_model_cause.empty() ? "" : ": ",
                 m.run.no_model_cause.c_str());
    return std::nullopt;
  }
  return m;
}

int run_cli(int argc, char** argv) {
  CLI::App app{
      "gmdh: empirical models of a table by the group method of data "
      "handling.\n"
      "Exit status: 0 a model was built; 1 bad input or a failed read or "
      "write;\n"
      "2 the data allow no model; 3 the engine stopped on a single-precision "
      "overflow.",
      "gmdh"};
  app.require_subcommand(1);
  // When the first argument names a command, only that command's options
  // are built: building every command's costs as much as reading a small
  // table.  Anything else (--help, a mistyped name) gets them all.
  const command* named = nullptr;
  for (const command& c : commands)
    if (argc > 1 && std::string_view{argv[1]} == c.name) named = &c;
  for (const command& c : commands)
    if (named == nullptr || named == &c)
      c.add(*app.add_subcommand(std::string{c.name}, std::string{c.help}));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is status 0; a usage fault is bad input, status 1.
    errno = 0;
    int code = app.exit(e);
    std::cout.flush();
    if (code == 0 &&
        (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout))) {
      if (errno == EPIPE) dosfile::end_by_signal(SIGPIPE);
      std::fprintf(stderr, "gmdh: standard output: write failed\n");
      return status_input;
    }
    return code == 0 ? status_ok : status_input;
  } catch (const closed_output&) {
    dosfile::end_by_signal(SIGPIPE);
  } catch (const input_error& e) {
    std::fprintf(stderr, "gmdh: %s\n", e.what());
    return status_input;
  } catch (const std::bad_alloc&) {
    const std::string note = threads_memory_note();
    std::fprintf(stderr, "gmdh: not enough memory%s\n",
                 note.empty() ? " for the input" : (" (" + note + ")").c_str());
    return status_input;
  } catch (const std::system_error& e) {
    // A worker's thread that cannot be started means fewer workers; one
    // of another kind that cannot is said here.
    if (e.code() == std::errc::resource_unavailable_try_again)
      std::fprintf(stderr,
                   "gmdh: a thread could not be started: the threads and "
                   "processes this user may run (ulimit -u), or memory, ran "
                   "out; a smaller --threads N starts fewer\n");
    else
      std::fprintf(stderr, "gmdh: %s\n", e.what());
    return status_input;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gmdh: %s\n", e.what());
    return status_input;
  }
  return exit_status();
}

}  // namespace gmdh
