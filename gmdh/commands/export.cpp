// gmdh export RUN --to LANG [-o FILE]: the run's final model in another
// language (export.h's table of languages), to run where the model is used.
#include "export.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "model.h"
#include "table.h"
#include "write_whole.h"

namespace gmdh {
namespace {

// The command line of gmdh export.
struct export_command_options {
  table_format_options format;  // of the --data table
  std::string to;
  std::string out;  // empty: standard output
  std::string sql_table;
  std::string data;
  // Made by check_export from the words above.
  const exporting::language* lang = nullptr;
  table_format fmt;
};

// The rows of TABLE for the spreadsheet: the model's arguments found by
// name, a missing value left empty.
std::vector<std::vector<double>> data_rows(
    const std::string& path, const table_format& fmt,
    const std::vector<std::string>& names, const std::vector<bool>& text,
    std::vector<std::vector<std::string>>& texts) {
  const table t = read_table(path, fmt);
  if (t.cells.empty())
    throw input_error{path + ": no data rows after the header (row 1)"};
  std::vector<int> cols;
  std::string all;
  for (const auto& n : names) all += (all.empty() ? "" : ", ") + n;
  for (const auto& n : names) {
    const int c = t.column(n);
    if (c < 0)
      throw input_error{path + " row 1: no column \"" + n +
                        "\"; the model uses the columns " + all};
    cols.push_back(c);
  }
  std::vector<std::vector<double>> rows;
  const bool any_text = std::find(text.begin(), text.end(), true) != text.end();
  for (std::size_t r = 0; r < t.cells.size(); ++r) {
    std::vector<double> v;
    std::vector<std::string> s;
    for (std::size_t k = 0; k < cols.size(); ++k) {
      const auto col = static_cast<std::size_t>(cols[k]);
      const std::string& cell = t.cells[r][col];
      const bool as_text = k < text.size() && text[k];
      s.emplace_back(as_text && !is_missing(cell) ? trim(cell)
                                                  : std::string_view{});
      v.push_back(as_text || is_missing(cell) ? std::nan("")
                                              : cell_number(t, r, col));
    }
    rows.push_back(std::move(v));
    if (any_text) texts.push_back(std::move(s));
  }
  return rows;
}

// True when `out` names one of the run's own files that a command reads
// (model.json, ftn2, ftn3, ftn6; letter case ignored, as the package does).
bool reads_from_run(const std::string& out, const std::string& run) {
  const std::filesystem::path p{out};
  std::string name = p.filename().string();
  // tolower is defined only for unsigned char values and EOF, so a byte above 0x7F has to be cast
  // first.
  for (char& c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name != "model.json" && name != "ftn2" && name != "ftn3" &&
      name != "ftn6")
    return false;
  std::error_code ec;
  // A bare name such as model.json has an empty parent path; "." stands for it, so the check also
  // works from inside the run directory.
  const auto parent =
      p.has_parent_path() ? p.parent_path() : std::filesystem::path{"."};
  // The directories are compared, not the files, so a name the run does not hold yet is refused
  // too, and another spelling or a link to the directory still matches. If either path does not
  // exist, the error goes to ec and the result is false.
  return std::filesystem::equivalent(parent, run, ec);
}

// What is refused before the run is read: the language and the options
// that go with it, an -o that would overwrite --data or a file of the run,
// the --data table's format.
void check_export(export_command_options& o, const std::string& run) {
  const exporting::language* lang = o.lang = exporting::find_language(o.to);
  if (lang == nullptr)
    throw input_error{
        "--to " + o.to + ": give one of " +
        exporting::language_list(&exporting::language::name, ", ", ", ")};
  // Options of one writer each.
  if (!o.sql_table.empty() && lang->name != "sql")
    throw input_error{"--sql-table is for --to sql"};
  if (!o.data.empty() && lang->name != "spreadsheet")
    throw input_error{"--data is for --to spreadsheet"};
  if (!o.out.empty() && !o.data.empty()) {
    std::error_code ec;
    if (std::filesystem::equivalent(o.out, o.data, ec))
      throw input_error{
          o.out +
          ": is the table --data itself; give another -o (nothing written)"};
  }

  if (!o.out.empty() && reads_from_run(o.out, run))
    throw input_error{o.out + ": is a file of the run " + run +
                      " itself; give another -o (nothing written)"};
  o.fmt = o.format.format();
}

int run_export(const export_command_options& o, const std::string& run,
               const model& m) {
  const exporting::language* lang = o.lang;
  const table_format& fmt = o.fmt;
  exporting::writer_options eo;
  eo.run = run;
  eo.sql_table = o.sql_table;
  if (!o.data.empty()) {
    eo.rows = data_rows(o.data, fmt, exporting::argument_names(m),
                        exporting::text_arguments(m), eo.texts);
    eo.rows_from = o.data;
  }
  const std::string text = exporting::export_model(m, *lang, eo);
  if (o.out.empty()) {
    write_standard_output(text, "the export");
  } else {
    write_whole(o.out, text);
    say("written " + o.out);
  }
  return status_ok;
}

}  // namespace

void add_export(CLI::App& cmd, command_action& act) {
  auto o = std::make_shared<export_command_options>();
  cmd.footer(
      "Every export computes what gmdh predict --raw computes, takes the "
      "arguments the model uses in the "
      "same order (a model of a series' difference y[t] - y[t-D] also "
      "y[t-D], added back) and begins by naming the run, the table, the "
      "columns and "
      "their fitted ranges.  Entry "
      "points: " +
      exporting::language_list(&exporting::language::entry_points, "; ", "; ") +
      ".");
  cmd.add_option(
         "--to", o->to,
         "The language: " +
             exporting::language_list(&exporting::language::name, ", ", " or "))
      ->required();
  cmd.add_option(
      "-o,--out", o->out,
      "Write the export here (replaced whole); default: standard output");
  cmd.add_option("--sql-table", o->sql_table,
                 "SQL: the table to select from (default: the fitted table's "
                 "file name without extension)");
  cmd.add_option("--data", o->data,
                 "Spreadsheet: fill the sheet with this table's rows (default: "
                 "one empty row)");
  add_table_format_options(cmd, o->format, "Separator of the --data table",
                           "The --data table writes decimals with a comma");
  act.check = [o](const command_input& in) { check_export(*o, in.run.run); };
  act.run = [o](command_input& in) {
    return run_export(*o, in.run.run, *in.md);
  };
}

}  // namespace gmdh
