#include "build_deck.h"

#include <string_view>
#include <utility>

#include "deck_lines.h"
#include "deck_value.h"
#include "dos_file.h"

namespace deckbuild {

std::string message(const failure& f) {
  std::string text = f.file;
  if (f.line > 0) {
    text += " line " + std::to_string(f.line);
  }
  text += ": ";
  switch (f.cause) {
    case cause::no_such_file:
      return text + "no such file";
    case cause::parameter_file_short:
      return text + "unexpected end of file, " +
             std::to_string(parameter_lines) + " lines needed";
    case cause::column_headers_short:
      return text + "unexpected end of file, " + std::to_string(header_lines) +
             " header lines needed";
    case cause::system:
      break;
  }
  return text + f.detail;
}

namespace {

// The error path: the data cannot make a deck.
struct data_error {
  failure why;
};

// A fatal error; `error_path` when the console shows the error path first
// (a failed write of "ftn2").
struct fatal_error {
  explicit fatal_error(failure f, bool shows_error_path = false)
      : why{std::move(f)}, error_path{shows_error_path} {}
  failure why;
  bool error_path;
  std::optional<failure> data;  // the data error whose deck was not written
};

failure system_failure(const std::string& file, long line,
                       const dosfile::io_error& e) {
  return failure{file, line, cause::system, e.cause()};
}

// "ftn2", written line by line into its replacement; each line is handed to
// the system at once, so that a failure names its line.  The replacement
// takes the old deck's place only at commit().
class deck_output {
 public:
  explicit deck_output(const std::string& dir) {
    try {
      out_.open(deck_file_name, dosfile::text_writer::mode::create_or_replace,
                dir);
    } catch (const dosfile::io_error& e) {
      throw fatal_error{system_failure(std::string{deck_file_name}, 0, e)};
    }
  }

  void line(std::string_view bytes) {
    ++lines_;
    try {
      out_.line(bytes);
      out_.flush();
    } catch (const dosfile::io_error& e) {
      throw fatal_error{system_failure(std::string{deck_file_name}, lines_, e),
                        true};
    }
  }

  void commit() {
    try {
      out_.close();
    } catch (const dosfile::io_error& e) {
      throw fatal_error{system_failure(std::string{deck_file_name}, 0, e),
                        true};
    }
  }

 private:
  dosfile::text_writer out_;
  long lines_{0};
};

// One run: the directory, the reader of the file being read, the result.
struct run {
  const std::string& dir;
  result& r;
  dosfile::text_reader column{line_width};

  void show(std::string_view line) {
    if (!line.empty()) {
      line.remove_prefix(1);
    }
    r.console.emplace_back(line);
  }

  // Opens a column file; the failure when it cannot be opened.
  std::optional<failure> open(std::string_view name) {
    const std::string known{name};
    if (dosfile::find_name(name, dir).empty()) {
      return failure{known, 0, cause::no_such_file, {}};
    }
    try {
      column.open_existing(name, dir);
    } catch (const dosfile::io_error& e) {
      return system_failure(known, 0, e);
    }
    return std::nullopt;
  }

  // Reads lines 1..6 of the parameter file into the deck's counts and title.
  // A file of fewer than 6 lines, or a failed read, is fatal.
  void read_parameters() {
    std::string lines[parameter_lines];
    for (int k = 0; k < parameter_lines; ++k) {
      bool got = false;
      try {
        got = column.next_line(lines[k]);
      } catch (const dosfile::io_error& e) {
        throw fatal_error{system_failure(column.name(), k + 1, e)};
      }
      if (!got) {
        throw fatal_error{
            failure{column.name(), k + 1, cause::parameter_file_short, {}}};
      }
    }
    take_parameters(r.deck, lines);
  }

  // Reads header line `k` of a column file; a missing line or a failed read
  // takes the error path.
  void read_header(std::string& line, long k) {
    bool got = false;
    try {
      got = column.next_line(line);
    } catch (const dosfile::io_error& e) {
      throw data_error{system_failure(column.name(), k, e)};
    }
    if (!got) {
      throw data_error{
          failure{column.name(), k, cause::column_headers_short, {}}};
    }
  }

  // Reads the next value line; false at the end of the file.  A failed read
  // is fatal.
  bool read_value(std::string& line) {
    try {
      return column.next_line(line);
    } catch (const dosfile::io_error& e) {
      throw fatal_error{
          system_failure(column.name(), column.line_number() + 1, e)};
    }
  }

  // Reads the open column file into a column of the deck: its name line,
  // and one value field per value line after the two header lines.
  deck_column read_column() {
    deck_column c;
    std::string line;
    read_header(line, 1);
    c.name = field(line, name_width);
    read_header(line, header_lines);
    while (read_value(line)) {
      c.values.push_back(field(line, value_width));
    }
    column.close();
    return c;
  }

  // Reads the open column file into the deck and writes its lines.
  void copy_column(deck_output& out) {
    r.deck.columns.push_back(read_column());
    for (const std::string& line : column_lines(r.deck.columns.back())) {
      out.line(line);
    }
  }

  // Builds the deck; returns normally at the normal end, throws data_error
  // or fatal_error otherwise.
  void build() {
    if (const auto failed = open(parameter_file)) {
      throw data_error{*failed};
    }
    read_parameters();
    column.close();

    deck_output out{dir};
    out.line(parameter_line(r.deck));
    try {
      for (int n = 1;; ++n) {
        const std::string name_field = column_file_name(n);
        show(console_name_line(name_field));
        if (n > last_column_number || open(trim_blanks(name_field))) {
          break;
        }
        copy_column(out);
      }
      if (const auto failed = open(output_column_file)) {
        throw data_error{*failed};
      }
      copy_column(out);
      r.deck.has_index = true;
      out.line(index_line(r.deck.index));
    } catch (const data_error& e) {
      // The lines written before the data error make the deck.
      try {
        out.commit();
      } catch (fatal_error& f) {
        f.data = e.why;
        throw;
      }
      throw;
    }
    out.commit();
  }
};

}  // namespace

result build_deck_in(const std::string& dir, const std::array<int, 10>& index) {
  result r;
  r.deck.index = index;
  r.deck.has_index = false;
  run job{dir, r};
  try {
    job.build();
    r.stopped = true;
  } catch (const data_error& e) {
    job.show(data_error_text);
    r.stopped = true;
    r.data_error = e.why;
    r.status = exit_failure;
  } catch (const fatal_error& e) {
    if (e.error_path) {
      job.show(data_error_text);
      r.stopped = true;
    }
    r.fatal = e.why;
    r.data_error = e.data;
    r.status = exit_failure;
  }
  return r;
}

}  // namespace deckbuild
