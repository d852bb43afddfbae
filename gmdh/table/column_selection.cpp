// Column selection: the columns of a fit or a prediction chosen from a
// table by name, their cells read as numbers or missing values, and the
// checks of the selection (names, missing values, text in a used column),
// on a table read whole or in one pass over its file.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "input_messages.h"
#include "number_reading.h"
#include "shared_data.h"
#include "table.h"
#include "table_files.h"
#include "workers.h"

namespace gmdh {

namespace {

// select_columns's work a data row at a time: the columns chosen from the
// header when constructed, each row's cells read as they come, and the
// checks that need every row made by finish().  A used column holds one
// value per data row, NaN where a cell is missing (no number reads as NaN),
// until its first cell that is not a number; its values are then dropped.
class column_collector {
 public:
  column_collector(const table& t, const column_request& request)
      : t_{t}, request_{request} {
    choose_columns();
  }

  // The cells of data row `rows_` (as table::cells holds them).
  void add(std::span<const std::string_view> cells) {
    for (used& u : used_) {
      take(u, cells[u.col], rows_);
    }
    ++rows_;
  }

  // The used columns' cells of a few data rows, kept until they are read
  // into the columns, one column at a time.
  class row_block {
   public:
    std::size_t rows() const { return rows_; }
    void clear() {
      bytes_.clear();
      cells_.clear();
      rows_ = 0;
    }

   private:
    friend class column_collector;
    std::string bytes_;
    std::vector<std::pair<std::size_t, std::size_t>> cells_;  // in bytes_
    std::size_t rows_ = 0;
  };
  // Keeps the used columns' cells of the next data row in `b`; `plain`:
  // the cells lie one after another in one text (table_reader::plain_row),
  // copied at once.
  void keep(std::span<const std::string_view> cells, bool plain,
            row_block& b) const {
    if (plain && !cells.empty()) {
      const char* const first = cells.front().data();
      const std::size_t at = b.bytes_.size();
      b.bytes_.append(first,
                      static_cast<std::size_t>(cells.back().data() +
                                               cells.back().size() - first));
      for (const used& u : used_) {
        const std::string_view cell = cells[u.col];
        b.cells_.emplace_back(
            at + static_cast<std::size_t>(cell.data() - first), cell.size());
      }
    } else {
      for (const used& u : used_) {
        const std::string_view cell = cells[u.col];
        b.cells_.emplace_back(b.bytes_.size(), cell.size());
        b.bytes_.append(cell);
      }
    }
    ++b.rows_;
  }
  std::size_t columns() const { return used_.size(); }
  // Used column j's cells of the rows in `b`, which follow data row rows_ - 1.
  // Columns of one block may be read side by side, on threads of their own.
  void add_column(std::size_t j, const row_block& b) {
    used& u = used_[j];
    for (std::size_t r = 0; r < b.rows_; ++r) {
      const auto [at, size] = b.cells_[r * used_.size() + j];
      take(u, {b.bytes_.data() + at, size}, rows_ + r);
    }
  }
  // The rows of `b` are read into every column.
  void added(const row_block& b) { rows_ += b.rows_; }

  // The selection, its values left out: they go to `columns`, [used
  // column][kept row].
  selection finish(std::vector<std::vector<double>>& columns);

 private:
  struct used {
    std::size_t col = 0;  // table column
    std::vector<double> values;
    bool any_value = false;
    bool missing = false;  // its first missing cell
    std::size_t missing_row = 0;
    std::string missing_text;
    bool bad = false;  // its first cell neither a number nor missing
    bool out_of_range = false;
    std::size_t bad_row = 0;
    std::string bad_text;
  };

  void choose_columns();
  int find(const std::string& name) const;
  // Cell `cell` of data row `row` into column u.
  void take(used& u, std::string_view cell, std::size_t row) const {
    if (u.bad) {
      return;
    }
    const std::string_view s = trim(cell);
    double v = 0;
    if (detail::is_missing_trimmed(s)) {
      u.values.push_back(std::numeric_limits<double>::quiet_NaN());
      if (!u.missing) {
        u.missing = true;
        u.missing_row = row;
        u.missing_text = cell;
      }
    } else if (detail::parse_trimmed(s, t_.decimal_comma, v, &u.out_of_range)) {
      u.values.push_back(v);
      u.any_value = true;
    } else {
      u.bad = true;
      u.bad_row = row;
      u.bad_text = cell;
      std::vector<double>{}.swap(u.values);
    }
  }

  const table& t_;
  const column_request& request_;
  int output_ = -1;
  std::vector<used> used_;  // arguments in order, then the output
  std::size_t rows_ = 0;
};

int column_collector::find(const std::string& name) const {
  const int c = t_.column(name);
  if (c < 0) {
    std::string known;
    for (std::size_t k = 0; k < t_.names.size(); ++k) {
      if (k == 20) {
        known += ", ...";
        break;
      }
      known += (k == 0 ? "" : ", ") + shown_text(t_.names[k]);
    }
    fail_input(t_.file + ": no column is named " + shown_text(name) +
               " (the columns are " + known + ")");
  }
  return c;
}

void column_collector::choose_columns() {
  std::vector<int> columns;
  if (request_.with_output) {
    output_ = request_.output.empty() ? static_cast<int>(t_.names.size()) - 1
                                      : find(request_.output);
  }
  if (request_.arguments.empty()) {
    for (int c = 0; c < static_cast<int>(t_.names.size()); ++c) {
      if (c != output_) {
        columns.push_back(c);
      }
    }
  } else {
    for (const std::string& a : request_.arguments) {
      const int c = find(a);
      if (c == output_) {
        fail_input(t_.file + ": the column " + shown_text(a) +
                   " is the output and cannot also be an argument");
      }
      if (std::find(columns.begin(), columns.end(), c) != columns.end()) {
        fail_input(t_.file + ": the column " + shown_text(a) +
                   " is named twice among the arguments");
      }
      columns.push_back(c);
    }
  }
  if (output_ >= 0) {
    columns.push_back(output_);
  }
  used_.resize(columns.size());
  for (std::size_t j = 0; j < columns.size(); ++j) {
    used_[j].col = static_cast<std::size_t>(columns[j]);
  }
}

selection column_collector::finish(std::vector<std::vector<double>>& columns) {
  selection s;
  // A column's first cell that is not a number: an error, or with
  // skip_text the column left out; a number beyond a double is an error.
  std::vector<used> kept;
  for (used& u : used_) {
    const auto col = static_cast<int>(u.col);
    if (!u.bad) {
      s.columns.push_back(col);
      kept.push_back(std::move(u));
      continue;
    }
    if (u.out_of_range) {
      detail::fail_out_of_range(t_, t_.row[u.bad_row], u.col, u.bad_text);
    }
    const std::string at = where(t_, u.bad_row, u.col) + ": " +
                           shown_text(u.bad_text) + " is not a number";
    if (col == output_) {
      fail_input(at +
                 "; the output column must hold numbers (choose another with "
                 "--output)");
    }
    if (!request_.arguments.empty() && !request_.text_columns) {
      fail_input(at + "; name only columns of numbers in --arguments");
    }
    if (!request_.skip_text) {
      fail_input(at);
    }
    s.skipped.push_back({col, u.bad_row, std::move(u.bad_text)});
  }
  used_.clear();
  // The first missing value by rows, then columns.
  if (request_.strict) {
    const used* first = nullptr;
    for (const used& u : kept) {
      if (u.missing &&
          (first == nullptr || u.missing_row < first->missing_row)) {
        first = &u;
      }
    }
    if (first != nullptr) {
      fail_input(where(t_, first->missing_row, first->col) +
                 ": a missing value (" + shown_text(first->missing_text) + ")");
    }
  }
  // Only the columns with a missing value can drop a row.
  std::vector<const used*> with_missing;
  for (const used& u : kept) {
    if (u.missing) {
      with_missing.push_back(&u);
    }
  }
  for (std::size_t r = 0; r < rows_; ++r) {
    bool missing = false;
    for (const used* u : with_missing) {
      missing = missing || std::isnan(u->values[r]);
    }
    if (missing) {
      s.dropped.push_back(t_.row[r]);
    } else {
      s.rows.push_back(r);
    }
  }
  if (s.rows.size() < 2 && rows_ > 0) {
    for (const used& u : kept) {
      if (!u.any_value) {
        fail_input(
            where_column(t_, u.col) +
            ": no row has a value in the column; leave it out" +
            (static_cast<int>(u.col) == output_
                 ? std::string{" (choose another output with --output)"}
                 : std::string{" (name the other columns in --arguments)"}));
      }
    }
  }
  columns.clear();
  for (used& u : kept) {
    std::vector<double>& v = u.values;
    if (s.rows.size() != rows_) {
      for (std::size_t i = 0; i < s.rows.size(); ++i) {
        v[i] = v[s.rows[i]];
      }
      v.resize(s.rows.size());
    }
    columns.push_back(std::move(v));
  }
  return s;
}

}  // namespace

selection select_columns(const table& t, const column_request& request) {
  column_collector c{t, request};
  std::vector<std::string_view> cells;
  for (const std::vector<std::string>& row : t.cells) {
    cells.assign(row.begin(), row.end());
    c.add(cells);
  }
  std::vector<std::vector<double>> columns;
  selection s = c.finish(columns);
  s.values.assign(s.rows.size(), std::vector<double>(columns.size()));
  for (std::size_t j = 0; j < columns.size(); ++j) {
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
      s.values[i][j] = columns[j][i];
    }
  }
  return s;
}

// Whether each cell of the first data row is quoted or missing, out of the
// row loop.
[[gnu::noinline]] void note_first_row(const table_reader& rd,
                                      std::vector<bool>& quoted) {
  for (std::size_t k = 0; k < rd.cells().size(); ++k)
    quoted.push_back(rd.quoted(k) || is_missing(rd.cells()[k]));
}

column_table read_columns(const std::string& path, const table_format& format,
                          const column_request& request) {
  const detail::table_file file{path, true};
  table_reader rd{file.fd(), path, format};
  detail::check_cells_read(rd, path);
  column_table out;
  out.t = rd.header();
  table& t = out.t;
  const std::size_t header_fields = rd.fields_read();
  const auto too_many = [&] {
    detail::check_cells_read(rd, path, &t, header_fields);
  };
  // A fault of the selection (a column name) comes after every fault of the
  // file's form, as when the whole table is read first.
  std::optional<column_collector> collector;
  std::exception_ptr fault;
  try {
    collector.emplace(t, request);
  } catch (const input_error&) {
    fault = std::current_exception();
  }
  const bool names = t.row_names && !t.row_names_kept;
  // The rows are read a block at a time; the used columns' cells of one
  // block are read into the columns on the workers, a column each, while
  // the next block is read.
  constexpr std::size_t block_rows = 2048;
  column_collector::row_block blocks[2];
  bool more = true;
  const auto read_block = [&](column_collector::row_block& b) {
    b.clear();
    while (b.rows() < block_rows && (more = rd.next())) {
      too_many();
      t.row.push_back(rd.row());
      if (t.row.size() == 1) [[unlikely]]
        note_first_row(rd, out.first_quoted);
      if (names) {
        t.row_name.emplace_back(rd.row_name());
      }
      if (collector) {
        collector->keep(rd.cells(), rd.plain_row(), b);
      }
    }
  };
  read_block(blocks[0]);
  const int columns = collector ? static_cast<int>(collector->columns()) : 0;
  for (int ready = 0; blocks[ready].rows() > 0; ready = 1 - ready) {
    column_collector::row_block& next = blocks[1 - ready];
    next.clear();
    const bool read_next = more;
    kerun2::for_each_item(request.threads, 1 + columns, [&](int item, int) {
      if (item == 0) {
        if (read_next) {
          read_block(next);
        }
        return;
      }
      collector->add_column(static_cast<std::size_t>(item - 1), blocks[ready]);
    });
    if (collector) {
      collector->added(blocks[ready]);
    }
  }
  too_many();
  if (fault) {
    std::rethrow_exception(fault);
  }
  out.sel = collector->finish(out.columns);
  return out;
}

static_assert(max_fit_points == kerun2::deck_field_limits.points &&
              max_fit_variables == kerun2::deck_field_limits.variables &&
              kerun2::deck_field_limits.x_values == 0);

void check_engine_limits(const std::string& file, std::size_t points,
                         std::size_t variables) {
  const std::size_t max_points = max_fit_points;
  const std::size_t max_variables = max_fit_variables;
  if (variables < 3) {
    fail_input(file + ": " + std::to_string(variables) +
               (variables == 1 ? " column" : " columns") +
               " used; the engine needs at least two arguments and the output");
  }
  if (variables > max_variables) {
    fail_input(file + ": " + std::to_string(variables) +
               " columns used; the engine takes at most " +
               std::to_string(max_variables) + " (" +
               std::to_string(max_variables - 1) +
               " arguments and the output)");
  }
  if (points < 2) {
    fail_input(
        file + ": " + std::to_string(points) +
        (points == 1 ? " point" : " points") +
        " (rows with values); the engine needs at least 2, one to train on "
        "and one to check");
  }
  if (points > max_points) {
    fail_input(file + ": " + std::to_string(points) +
               " points (rows with values); the engine takes at most " +
               std::to_string(max_points));
  }
}

}  // namespace gmdh
