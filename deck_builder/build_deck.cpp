#include "build_deck.h"

#include <sys/stat.h>

#include <string_view>

#include "deck_lines.h"
#include "dos_file.h"

namespace deckbuild {

fatal_error::fatal_error(const std::string& file, long line,
                         const std::string& cause)
    : std::runtime_error{file +
                         (line > 0 ? " line " + std::to_string(line) : "") +
                         ": " + cause} {}

namespace {

// The error path: the data cannot make a deck.
struct data_error {};

// A failed write to "ftn2": fatal, but the console shows the error path
// first.
class deck_write_error : public fatal_error {
 public:
  using fatal_error::fatal_error;
};

// Writes one console line without its first character, then CR LF.
void console_line(std::FILE* console, std::string_view line) {
  if (!line.empty()) {
    line.remove_prefix(1);
  }
  std::fwrite(line.data(), 1, line.size(), console);
  std::fputs("\r\n", console);
  std::fflush(console);
}

void stop(std::FILE* console) {
  std::fwrite(stop_text.data(), 1, stop_text.size(), console);
  std::fputs("\r\n", console);
  std::fflush(console);
}

void error_path(std::FILE* console) {
  console_line(console, data_error_text);
  stop(console);
}

// "ftn2", written line by line; each line is handed to the system at once,
// so that a failure names its line and everything before it is on disk.
class deck_output {
 public:
  void open() {
    // Only a regular file may be replaced: a deck written into a fifo or a
    // device would be lost to whoever reads it next.
    const std::string found = dosfile::find_name(deck_file_name);
    struct stat st {};
    if (!found.empty() && ::stat(found.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode)) {
      throw fatal_error{std::string{deck_file_name}, 0,
                        S_ISDIR(st.st_mode) ? dosfile::cause_text(EISDIR)
                                            : "not a regular file"};
    }
    try {
      out_.open(deck_file_name, dosfile::text_writer::mode::create_or_replace);
    } catch (const dosfile::io_error& e) {
      throw fatal_error{std::string{deck_file_name}, 0, e.cause()};
    }
  }

  void line(std::string_view bytes) {
    ++lines_;
    try {
      out_.line(bytes);
      out_.flush();
    } catch (const dosfile::io_error& e) {
      throw deck_write_error{std::string{deck_file_name}, lines_, e.cause()};
    }
  }

  void close() {
    try {
      out_.close();
    } catch (const dosfile::io_error& e) {
      throw deck_write_error{std::string{deck_file_name}, 0, e.cause()};
    }
  }

 private:
  dosfile::text_writer out_;
  long lines_{0};
};

// Reads lines 1..6 of the parameter file into the parameter line.  A file
// of fewer than 6 lines, or a failed read, is fatal.
std::string read_parameters(dosfile::text_reader& kvn) {
  std::string lines[parameter_lines];
  for (int k = 0; k < parameter_lines; ++k) {
    bool got = false;
    try {
      got = kvn.next_line(lines[k]);
    } catch (const dosfile::io_error& e) {
      throw fatal_error{kvn.name(), k + 1, e.cause()};
    }
    if (!got) {
      throw fatal_error{kvn.name(), k + 1,
                        "unexpected end of file, 6 lines needed"};
    }
  }
  return parameter_line(lines);
}

// Reads one of the two header lines of a column file; a missing line or a
// failed read takes the error path.
void read_header(dosfile::text_reader& column, std::string& line) {
  bool got = false;
  try {
    got = column.next_line(line);
  } catch (const dosfile::io_error&) {
    throw data_error{};
  }
  if (!got) {
    throw data_error{};
  }
}

// Reads the next value line; false at the end of the file.  A failed read is
// fatal.
bool read_value(dosfile::text_reader& column, std::string& line) {
  try {
    return column.next_line(line);
  } catch (const dosfile::io_error& e) {
    throw fatal_error{column.name(), column.line_number() + 1, e.cause()};
  }
}

// Copies one column file to the deck: its values ten to a data line, a last
// partly filled line only when it holds a non-blank character, then the
// 60-column name line.
void copy_column(dosfile::text_reader& column, deck_output& deck) {
  std::string line;
  read_header(column, line);
  const std::string name = field(line, name_width);
  read_header(column, line);

  std::string buffer(line_width, ' ');
  int k = 1;
  while (read_value(column, line)) {
    put_value(buffer, k, line);
    if (k < slots_per_line) {
      ++k;
      continue;
    }
    deck.line(buffer);
    buffer.assign(line_width, ' ');
    k = 1;
  }
  column.close();
  if (holds_non_blank(buffer)) {
    deck.line(buffer);
  }
  deck.line(name);
}

// Opens a column file; false when it cannot be opened.
bool open_column(dosfile::text_reader& column, std::string_view name) {
  try {
    column.open_existing(name);
  } catch (const dosfile::io_error&) {
    return false;
  }
  return true;
}

}  // namespace

int build_deck(std::FILE* console) {
  dosfile::text_reader column{line_width};

  if (!open_column(column, parameter_file)) {
    error_path(console);
    return exit_failure;
  }
  const std::string parameters = read_parameters(column);
  column.close();

  deck_output deck;
  deck.open();
  try {
    deck.line(parameters);
    for (int n = 1;; ++n) {
      const std::string name_field = column_file_name(n);
      console_line(console, console_name_line(name_field));
      if (n > last_column_number) {
        break;
      }
      if (!open_column(column, trim_blanks(name_field))) {
        break;
      }
      copy_column(column, deck);
    }
    if (!open_column(column, output_column_file)) {
      throw data_error{};
    }
    copy_column(column, deck);
    deck.line(index_line());
    deck.close();
  } catch (const data_error&) {
    error_path(console);
    return exit_failure;
  } catch (const deck_write_error&) {
    error_path(console);
    throw;
  }
  stop(console);
  return exit_normal;
}

}  // namespace deckbuild
