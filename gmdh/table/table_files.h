// What the whole-table and streaming readers share with read_columns
// (internal to gmdh_table): opening a table file, and the bound on the
// cells read.
#ifndef GMDH_TABLE_TABLE_FILES_H
#define GMDH_TABLE_TABLE_FILES_H

#include <string>

#include "table.h"

namespace gmdh::detail {

// A table file opened once, without waiting on a pipe; what it is is asked
// of the open file: a regular file only (a stream comes through standard
// input).  `as_read_table`: the messages of read_table, whose bound on the
// size is checked too; else those of table_input.
int open_table_file(const std::string& path, bool as_read_table);

// open_table_file's descriptor, closed at the end of the scope.
class table_file {
 public:
  table_file(const std::string& path, bool as_read_table)
      : fd_{open_table_file(path, as_read_table)} {}
  ~table_file();
  table_file(const table_file&) = delete;
  table_file& operator=(const table_file&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Throws input_error when `rd` has read more than max_cells fields.  Past
// the header (`header_fields` its fields, `t` the table it began) the bound
// is said in rows of the table's columns: the most rows the reader takes.
void check_cells_read(const table_reader& rd, const std::string& file,
                      const table* t = nullptr, std::size_t header_fields = 0);

}  // namespace gmdh::detail

#endif
