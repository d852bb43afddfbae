/*
 * Turns the command line into one call of a command's action, and whatever that action throws into
 * a message and an exit status. run_cli builds CLI11 subcommands from the commands table, parsing
 * fills their option structures, and run_command then checks the words, opens the run or loads its
 * model, and acts. Results go to standard output through write_standard_output, which throws when
 * a write fails; messages go to standard error through say, which does not report a failure. The
 * catch clauses of run_cli sort those throws, so code that writes results relies on running
 * beneath it.
 */
#include "cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <exception>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cp866.h"
#include "dos_file.h"
#include "export.h"
#include "package_version.h"
#include "table.h"
#include "temporaries.h"
#include "workers.h"

namespace gmdh {
namespace {

// The export command's line, its languages from the export library's table.
const std::string export_help =
    "Write a run's final model as " +
    exporting::language_list(&exporting::language::title, ", ", " or ");

// Every command, in the order `gmdh --help` lists them.
const command commands[] = {
    {"fit",
     "Fit a model to a table: builds a run directory with the column files, "
     "the deck ftn2, the report "
     "ftn6, the records ftn3 and model.json, and prints a summary.",
     needs::table, "", add_fit},
    {"equation",
     "Show the final model of a run as equations in the table's units",
     needs::run_with_model, "show", add_equation},
    {"predict", "Apply a run's final model to the rows of a new table",
     needs::run_with_model, "predict with", add_predict},
    {"forecast",
     "Forecast the steps past the table's last row of a run fitted with "
     "--lags, with 80 % and 95 % intervals",
     needs::run_with_model, "forecast with", add_forecast},
    {"export", export_help, needs::run_with_model, "export", add_export},
    {"report", "Write a run's report as one self-contained HTML page",
     needs::run, "", add_report},
};

}  // namespace

std::string threads_memory_note() {
  const int threads = kerun2::most_threads_asked();
  // One thread or none gives an empty note, which run_cli tests to say "for the input" instead.
  if (threads <= 1) return "";
  return std::to_string(threads) +
         " threads at work, each with memory of its own: a smaller "
         "--threads N needs less, --threads 1 the least";
}

void write_standard_output(std::string_view text, std::string_view what) {
  // Cleared so that a value left by an earlier call is not reported as the cause; if it is still 0
  // after a failure, the message has no cause in parentheses.
  errno = 0;
  const bool written =
      std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // fwrite may only fill the buffer, so a full disk can show first at fflush. After a short fwrite
  // the flush is skipped, which keeps the errno of the first failure.
  if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // Copied before the message is built, since the string work below may change errno.
    const int err = errno;
    const std::string said =
        "standard output: " + std::string{what} + " could not be written" +
        (err != 0 ? " (" + dosfile::cause_text(err) + ")" : std::string{});
    if (err == EPIPE) throw closed_output{said};
    throw input_error{said};
  }
}

namespace {

// Appends four characters, one hex digit for each half of the byte: 0x1B gives 1 and 11, hence
// \x1B. The unsigned type keeps both indexes within 0 to 15; a signed char could give a negative
// one.
void put_escaped(std::string& out, unsigned char c) {
  constexpr char hex[] = "0123456789ABCDEF";
  out += "\\x";
  out += hex[c >> 4];
  out += hex[c & 15];
}

}  // namespace

std::string visible(std::string_view text, bool lines) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && !(lines && (c == '\n' || c == '\t'))) || c == 0x7F)
        put_escaped(out, c);
      else
        out += static_cast<char>(c);
      ++i;
      continue;
    }
    const dosfile::utf8_char ch = dosfile::decode_utf8(text, i);
    // n is the length of a well-formed character, or 0 for a byte that does not start one; the
    // branches below use it as that flag.
    const std::size_t n = ch.fault != nullptr ? 0 : ch.length;
    // ASCII was handled above, so this is a C1 control, which UTF-8 writes in two bytes: U+009B is
    // C2 9B and comes out as \xC2\x9B.
    if (n != 0 && ch.cp <= 0x9F) {
      put_escaped(out, c);  // U+0080..U+009F
      put_escaped(out, static_cast<unsigned char>(text[i + 1]));
    } else if (n != 0) {
      out.append(text, i, n);
    } else if (c <= 0x9F) {
      put_escaped(out, c);
    } else {
      out += static_cast<char>(c);
    }
    // A faulty byte is passed alone, so the byte after it is judged afresh and the loop still
    // advances.
    i += n != 0 ? n : 1;
  }
  return out;
}

void say(std::string_view message) {
  // visible is called without lines, so a line feed inside the message becomes \x0A and each
  // message stays on one line.
  const std::string line = "gmdh: " + visible(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void write_text_output(std::string_view text, std::string_view what) {
  if (isatty(STDOUT_FILENO) == 1)
    write_standard_output(visible(text, true), what);
  else
    write_standard_output(text, what);
}

table_format table_format_options::format() const {
  table_format f;
  if (!sep.empty()) {
    // The middle spelling is a backslash followed by the letter t, as a quoted shell word delivers
    // it; the last is a real tab character.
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
  // With neither flag the field keeps table_format's own default, so "not stated" stays distinct
  // from a stated point, which is 0.
  if (decimal_comma) f.decimal_comma = 1;
  if (decimal_point) f.decimal_comma = 0;
  return f;
}

void add_table_format_options(CLI::App& cmd, table_format_options& o,
                              std::string_view table,
                              std::string_view comma_help) {
  // CLI11 keeps references to the fields of o and writes them during parsing, so o must stay alive
  // at the same address until then. The separator's spelling is checked later, in format().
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

void add_run_options(CLI::App& cmd, run_dir_options& o) {
  cmd.add_option(
         "RUN", o.run,
         "Run directory (made by gmdh fit, or of the original programs)")
      ->required();
  cmd.add_flag(
      "--from-records", o.from_records,
      "Without model.json and ftn2: use ftn3's five-digit coefficients");
}

namespace {

// The run's model, its notes said on standard error; nothing when the run
// holds none (said: "RUN: the run holds no model to WHAT: cause").
std::optional<model> load_model_or_say(const run_dir_options& o,
                                       std::string_view what) {
  std::vector<std::string> notes;
  load_options lo;
  lo.from_records = o.from_records;
  model m = load_run(o.run, lo, notes);
  // Said before the test for a model, so the notes appear even when the command then stops for
  // want of one.
  for (const auto& n : notes) say(n);
  if (!has_final_model(m)) {
    say(o.run + ": the run holds no model to " + std::string{what} +
        (m.run.no_model_cause.empty() ? "" : ": ") + m.run.no_model_cause);
    return std::nullopt;
  }
  return m;
}

// What the command needs, then its action: its exit status.
int run_command(const command& c, const command_action& act,
                command_input& in) {
  // A command may leave check unset, as equation does, and calling an empty std::function would
  // throw.
  if (act.check) act.check(in);
  // The opened directory belongs to the command's input, which lives in run_cli, so it stays open
  // until the action has returned.
  if (c.need == needs::run) in.dir.emplace(in.run.run);
  if (c.need == needs::run_with_model) {
    in.md = load_model_or_say(in.run, c.no_model_to);
    if (!in.md) return status_no_model;
  }
  return act.run(in);
}

}  // namespace

int run_cli(int argc, char** argv) {
  CLI::App app{
      "gmdh: empirical models of a table by the group method of data "
      "handling.\n"
      "Exit status: 0 a model was built; 1 bad input or a failed read or "
      "write;\n"
      "2 the data allow no model; 3 the engine stopped on a single-precision "
      "overflow.",
      "gmdh"};
  // Exactly one subcommand must be given; none is a parse error and ends with status 1.
  app.require_subcommand(1);
  app.set_version_flag("--version", "gmdh " PACKAGE_VERSION,
                       "Print the version and exit");
  // When the first argument names a command, only that command's options
  // are built: building every command's costs as much as reading a small
  // table.  Anything else (--help, a mistyped name) gets them all.
  const command* named = nullptr;
  for (const command& c : commands)
    if (argc > 1 && std::string_view{argv[1]} == c.name) named = &c;
  struct built {
    const command* c;
    CLI::App* app;
    command_action act;
    command_input in;
  };
  // A deque: the options CLI11 fills point into its elements, which never
  // move.
  std::deque<built> subs;
  for (const command& c : commands)
    if (named == nullptr || named == &c) {
      built& b = subs.emplace_back();
      b.c = &c;
      b.app = app.add_subcommand(std::string{c.name}, std::string{c.help});
      if (c.need != needs::table) add_run_options(*b.app, b.in.run);
      c.add(*b.app, b.act);
    }
  try {
    app.parse(argc, argv);
    // The action runs inside this try block, so its exceptions reach the clauses below.
    for (built& b : subs)
      if (b.app->parsed()) return run_command(*b.c, b.act, b.in);
  } catch (const CLI::ParseError& e) {
    // Help is status 0; a usage fault is bad input, status 1.  The fault's
    // message may quote an argument: its control characters are shown.
    errno = 0;
    std::ostringstream err;
    // CLI11 also reports --help and --version by throwing, with code 0. Their text goes straight
    // to std::cout, while a fault's text is collected in err so that visible can treat it first.
    int code = app.exit(e, std::cout, err);
    // The stream is flushed before stdout, because its text may pass through the C buffer and a
    // failed write would otherwise go unnoticed.
    std::cout.flush();
    const bool out_failed =
        code == 0 &&
        (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout));
    const int out_err = errno;
    const std::string said = visible(err.str(), true);
    std::fwrite(said.data(), 1, said.size(), stderr);
    if (out_failed) {
      if (out_err == EPIPE) dosfile::end_by_signal(SIGPIPE);
      say("standard output: write failed");
      return status_input;
    }
    // CLI11 has a code of its own for each kind of fault, such as 106 for a missing required
    // option; all but 0 become status_input.
    return code == 0 ? status_ok : status_input;
  } catch (const closed_output&) {
    // This clause must precede the one for input_error, from which closed_output derives;
    // otherwise a closed pipe would be reported as bad input.
    dosfile::end_by_signal(SIGPIPE);
  } catch (const input_error& e) {
    say(e.what());
    return status_input;
  } catch (const std::bad_alloc&) {
    const std::string note = threads_memory_note();
    say("not enough memory" +
        (note.empty() ? std::string{" for the input"} : " (" + note + ")"));
    return status_input;
  } catch (const std::system_error& e) {
    // A worker's thread that cannot be started means fewer workers; one
    // of another kind that cannot is said here.
    if (e.code() == std::errc::resource_unavailable_try_again)
      say("a thread could not be started: the threads and processes this "
          "user may run (ulimit -u), or memory, ran out; a smaller --threads "
          "N starts fewer");
    else
      say(e.what());
    return status_input;
  } catch (const std::exception& e) {
    // bad_alloc and system_error derive from std::exception, so this clause has to stay behind
    // theirs.
    say(e.what());
    return status_input;
  }
  return status_ok;
}

}  // namespace gmdh
