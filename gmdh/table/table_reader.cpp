// The whole-table and streaming readers: a table's header read and checked
// (its encoding, separator, shape and names), then its rows one at a time,
// each checked against the header's form.  The field scanner splits the
// bytes; the dialect sniffer decides the separator and the decimal mark.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "dos_file.h"
#include "field_scanner.h"
#include "input_messages.h"
#include "table.h"
#include "table_dialect.h"
#include "table_files.h"

namespace gmdh {

using detail::look_ahead;
using detail::read_chunk;

std::string read_whole_file(const std::string& path, int dir_fd,
                            const std::string& shown, std::size_t limit) {
  try {
    return dosfile::read_whole(path, limit, dir_fd, shown);
  } catch (const dosfile::io_error& e) {
    const std::string& c = e.cause();
    if (c == "not a regular file" || c == "is a directory" ||
        c.rfind("larger than ", 0) == 0)
      throw input_error{e.what()};
    throw input_error{e.file() + ": cannot be read: " + c};
  }
}

struct table_reader::impl {
  impl(std::string_view bytes, const std::string& file)
      : head{}, rd{bytes, head.file} {
    head.file = file;
  }
  impl(int fd, const std::string& file) : head{}, rd{fd, head.file} {
    head.file = file;
  }

  void read_header(const table_format& format);
  void read_encoding_and_separator(const table_format& format);
  std::size_t read_shape(std::vector<std::string>& header);
  void read_names(const std::vector<std::string>& header, std::size_t skip,
                  bool keep_row_names);
  bool next();
  bool next_row();

  table head;
  detail::field_scanner rd;
  detail::record r;
  std::size_t width = 0;  // fields of every data row as read
  std::size_t drop = 0;   // leading fields not handed over (row names)
  bool check_trailing =
      false;  // the trailing separator was decided on the first rows only
  std::string hint;  // a separator given that the first rows do not fit: the
                     // one that does
  table_reader::row_view view;  // the row last read
};

// The header: the encoding and the separator, the header row, the form of
// the rows (a separator at the end of each, row names) and the names.
void table_reader::impl::read_header(const table_format& format) {
  read_encoding_and_separator(format);
  try {
    detail::record row1;
    rd.next(row1);
    std::vector<std::string> header{
        row1.fields.begin(),
        row1.fields.begin() + static_cast<std::ptrdiff_t>(row1.n)};
    const std::size_t skip = read_shape(header);
    read_names(header, skip, format.keep_row_names);
  } catch (const input_error& e) {
    fail_input(e.what() + hint);
  }
  // One column of the table's own: a kept column of row names is none.
  if (head.names.size() - (head.row_names_kept ? 1 : 0) == 1 && !hint.empty()) {
    fail_input(record_place(head.file, 1) + ": one column with the separator " +
               detail::separator_option(format.sep) + hint);
  }
}

// A UTF-16 file refused, the byte order mark skipped, an empty file
// refused, the separator given or detected from the header line.
void table_reader::impl::read_encoding_and_separator(
    const table_format& format) {
  table& t = head;
  const std::string& file = t.file;
  rd.fill(look_ahead);
  std::string_view bytes = rd.rest();
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                            (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    const bool utf32 = bytes.size() >= 4 && bytes[0] == '\xFF' &&
                       bytes[2] == '\0' && bytes[3] == '\0';
    fail_input(
        file +
        (utf32 ? ": the file is UTF-32 text" : ": the file is UTF-16 text") +
        "; save the table as UTF-8");
  }
  if (bytes.size() >= 4 &&
      bytes.substr(0, 4) == std::string_view{"\0\0\xFE\xFF", 4}) {
    fail_input(file + ": the file is UTF-32 text; save the table as UTF-8");
  }
  if (const std::string what = detail::not_a_text_table(bytes); !what.empty()) {
    fail_input(file + ": " + what);
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    t.bom = true;
    rd.skip(3);
  }
  // Blank to the end: read on while the window holds nothing else (only
  // the bytes read in since are looked at), up to a row's bound, past which
  // the header's own faults say what the blanks are.
  for (std::size_t blank = 0; !rd.at_eof() && blank <= max_record_bytes;) {
    const std::string_view rest = rd.rest();
    if (rest.find_first_not_of(" \t\r\n", blank) != std::string_view::npos) {
      break;
    }
    blank = rest.size();
    rd.fill(blank + read_chunk);
  }
  bytes = rd.rest();
  if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    fail_input(file + ": the file is empty");
  }
  t.sep = format.sep != 0 ? format.sep : detail::detect_separator(bytes);
  if (t.sep == '"' || t.sep == '\n' || t.sep == '\r') {
    fail_input(file + ": the separator cannot be a quote or a line end");
  }
  if (format.decimal_comma < 0) {
    // The rows of the first MiB, whole lines only: the same for a table in
    // memory and one read from a descriptor.
    std::string_view first = bytes.substr(0, look_ahead);
    if (first.size() < bytes.size()) {
      first = first.substr(0, first.find_last_of("\r\n") + 1);
    }
    t.decimal_comma = detail::decimal_comma_in(first, t.sep);
  } else {
    t.decimal_comma = format.decimal_comma != 0;
  }
  rd.set_separator(t.sep);
  if (format.sep != 0) {
    // A separator given that does not fit the first rows: the faults below
    // say which one would.
    const char fits = detail::sniff_separator(bytes);
    if (fits != 0 && fits != format.sep) {
      hint = "; the first rows fit the separator " +
             detail::separator_option(fits);
    }
  }
}

// Whether every row ends in a separator (the header's own then dropped) and
// whether the first column is row names; sets the width of the data rows.
// Returns the header fields before the first name (1 for an empty first
// name over row names).
std::size_t table_reader::impl::read_shape(std::vector<std::string>& fields) {
  table& t = head;

  // A separator at the end of every data row: an empty last column that
  // is no column, whether the header line ends in one too or not.
  std::size_t first = rd.peek_fields();
  bool partial = false;
  if (first >= 2 && rd.every_row_ends_in_separator(partial)) {
    if (first == fields.size() + 1) {
      t.trailing_separator = true;
    } else if (first == fields.size() && fields.size() >= 2 &&
               trim(fields.back()).empty()) {
      t.trailing_separator = true;
      fields.pop_back();
    }
  }
  check_trailing = t.trailing_separator && partial;
  if (t.trailing_separator) {
    --first;
  }

  // Row names: one header field fewer than the first data row, or an empty
  // first header name.
  std::size_t skip = 0;
  if (first == fields.size() + 1) {
    t.row_names = true;
  } else if (fields.size() >= 2 && trim(fields[0]).empty()) {
    t.row_names = true;
    skip = 1;
  }
  width = fields.size() + (t.row_names && skip == 0 ? 1 : 0) +
          (t.trailing_separator ? 1 : 0);
  return skip;
}

// The column names: at least one, each non-empty, UTF-8 and unique.
void table_reader::impl::read_names(const std::vector<std::string>& fields,
                                    std::size_t skip, bool keep_row_names) {
  table& t = head;
  const std::string& file = t.file;

  bool any_name = false;
  for (std::size_t k = skip; k < fields.size(); ++k) {
    any_name = any_name || !trim(fields[k]).empty();
  }
  if (!any_name) {
    fail_input(record_place(file, 1) + ": the header row has no column names");
  }
  t.row_names_kept = t.row_names && keep_row_names;
  if (t.row_names_kept) {
    t.names.emplace_back();
  }
  std::unordered_map<std::string_view, std::size_t> seen;
  for (std::size_t k = skip; k < fields.size(); ++k) {
    const std::string_view name = trim(fields[k]);
    const std::size_t col = t.names.size() - (t.row_names_kept ? 1 : 0);
    t.names.emplace_back(name);
    if (!valid_utf8(name)) {
      fail_input(field_place(file, 1, field_numbered(k + 1)) + ": the name " +
                 shown_text(name) + " is not UTF-8 text");
    }
    if (name.empty()) {
      fail_input(field_place(file, 1, field_numbered(k + 1)) +
                 ": the column has no name");
    }
    const auto [at, fresh] = seen.emplace(name, col);
    if (!fresh) {
      fail_input(record_place(file, 1) + ": two columns are named " +
                 shown_text(name) + " (columns " +
                 std::to_string(at->second + 1 + skip) + " and " +
                 std::to_string(k + 1) + ")");
    }
  }
  drop = t.row_names && !t.row_names_kept ? 1 : 0;
  rd.set_names(&t.names, drop);
}

bool table_reader::impl::next() {
  if (hint.empty()) {
    return next_row();
  }
  try {
    return next_row();
  } catch (const input_error& e) {
    fail_input(e.what() + hint);
  }
}

bool table_reader::impl::next_row() {
  // A blank record is an error when a row follows it, and ignored at the end.
  long blank_row = 0;
  for (;;) {
    if (!rd.next(r)) {
      return false;
    }
    if (r.blank) {
      blank_row = blank_row == 0 ? r.row : blank_row;
      continue;
    }
    break;
  }
  const std::string& file = head.file;
  if (blank_row != 0) {
    fail_input(record_place(file, blank_row) +
               ": an empty row between data rows (the header has " +
               std::to_string(width) +
               " columns); delete the row or fill it in");
  }
  if (r.n != width) {
    fail_input(record_place(file, r.row) + ": " + std::to_string(r.n) +
               (r.n == 1 ? " field" : " fields") + " where the header has " +
               std::to_string(width));
  }
  if (check_trailing && (r.last_quoted || !trim(r.fields[r.n - 1]).empty())) {
    fail_input(
        record_place(file, r.row) +
        ": the rows before end in a separator and this one does not; give "
        "every row the "
        "same form");
  }
  view.row = r.row;
  view.cells = {r.fields.data() + drop,
                width - drop - (head.trailing_separator ? 1 : 0)};
  view.name = drop == 1 ? trim(r.fields[0]) : std::string_view{};
  view.plain = r.plain;
  return true;
}

table_reader::table_reader(int fd, const std::string& file,
                           const table_format& format)
    : p_{std::make_unique<impl>(fd, file)} {
  p_->read_header(format);
}

table_reader::table_reader(std::string_view bytes, const std::string& file,
                           const table_format& format)
    : p_{std::make_unique<impl>(bytes, file)} {
  p_->read_header(format);
}

table_reader::~table_reader() = default;

const table& table_reader::header() const { return p_->head; }

bool table_reader::next() { return p_->next(); }

long table_reader::row() const { return p_->view.row; }

std::span<const std::string_view> table_reader::cells() const {
  return p_->view.cells;
}

bool table_reader::plain_row() const { return p_->view.plain; }

const table_reader::row_view& table_reader::current() const { return p_->view; }

std::size_t table_reader::fields_read() const { return p_->rd.fields_read(); }

std::string_view table_reader::row_name() const { return p_->view.name; }

// A quoted field's text is its own string of the record (its quotes undone),
// an unquoted one's lies in the window.
bool table_reader::quoted(std::size_t k) const {
  const detail::record& r = p_->r;
  const std::size_t f = k + p_->drop;
  return !p_->view.plain && f < r.n && f < r.unquoted.size() &&
         r.fields[f].data() == r.unquoted[f].data();
}

namespace detail {

int open_table_file(const std::string& path, bool as_read_table) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int e = errno;
    if (!as_read_table) {
      fail_input(path + ": cannot open the file: " +
                 std::generic_category().message(e));
    }
    fail_input(path + (e == EINVAL
                           ? ": not a regular file"
                           : ": cannot be read: " + dosfile::cause_text(e)));
  }
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail_input(path + (known && S_ISDIR(st.st_mode)
                           ? ": a directory, not a table file"
                           : ": not a regular file"));
  }
  if (as_read_table &&
      static_cast<unsigned long long>(st.st_size) > max_file_bytes) {
    ::close(fd);
    fail_input(path + ": larger than " + std::to_string(max_file_bytes >> 20) +
               " MiB; the reader takes at most that");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

table_file::~table_file() { ::close(fd_); }

void check_cells_read(const table_reader& rd, const std::string& file,
                      const table* t, std::size_t header_fields) {
  if (rd.fields_read() <= max_cells) {
    return;
  }
  if (t == nullptr || t->names.empty()) {
    fail_input(file + ": more than " + std::to_string(max_cells) +
               " cells; the reader takes at most that many");
  }
  const std::size_t per_row = t->names.size() + (t->row_names ? 1 : 0);
  const std::size_t rows = (max_cells - header_fields) / per_row;
  fail_input(file + ": more than " + std::to_string(rows) + " rows of " +
             std::to_string(t->names.size()) + " columns" +
             (t->row_names ? " and a row name" : "") +
             "; the reader takes at most that many (" +
             std::to_string(max_cells) + " cells)");
}

}  // namespace detail

table_input::table_input(const std::string& path) {
  if (path == "-") {
    fd_ = 0;
    name_ = "standard input";
    return;
  }
  name_ = path;
  fd_ = detail::open_table_file(path, false);
}

table_input::~table_input() {
  if (fd_ > 0) {
    ::close(fd_);
  }
}

table read_table(const std::string& path, const table_format& format) {
  std::string bytes;
  try {
    bytes = read_whole_file(path);
  } catch (const input_error& e) {
    if (std::string{e.what()} == path + ": is a directory")
      fail_input(path + ": a directory, not a table file");
    throw;
  }
  return parse_table(bytes, path, format);
}

table parse_table(std::string_view bytes, const std::string& file,
                  const table_format& format) {
  if (bytes.size() > max_file_bytes) {
    fail_input(file + ": larger than " + std::to_string(max_file_bytes >> 20) +
               " MiB; the reader takes at most that");
  }
  table_reader rd{bytes, file, format};
  detail::check_cells_read(rd, file);
  table t = rd.header();
  const std::size_t header_fields = rd.fields_read();
  const auto too_many = [&] {
    detail::check_cells_read(rd, file, &t, header_fields);
  };
  while (rd.next()) {
    too_many();
    const std::span<const std::string_view> cells = rd.cells();
    t.cells.emplace_back(cells.begin(), cells.end());
    t.row.push_back(rd.row());
    if (t.row_names && !t.row_names_kept) {
      t.row_name.emplace_back(rd.row_name());
    }
  }
  too_many();
  return t;
}

}  // namespace gmdh
