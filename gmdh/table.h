// Placeholder of the table reader's interface until branch `table` lands
// (its gmdh/table.h replaces this file).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gmdh {
// Declares a table that keeps its cells as text, with functions that take a row and column to work
// on one cell.
class input_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct table_format {
  char sep = 0;
  // An int, so that the default -1 stays distinct from both values of the bool in table.
  int decimal_comma = -1;
};
struct table {
  std::string file;
  char sep = ',';
  bool decimal_comma = false;
  bool bom = false;
  bool row_names = false;
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> cells;
  std::vector<long> row;
  int column(std::string_view name) const;
};
table read_table(const std::string& path, const table_format& = {});
bool is_missing(std::string_view cell);
double cell_number(const table& t, std::size_t row, std::size_t col);
std::string where(const table& t, std::size_t row, std::size_t col);
std::string deck_name(const table& t, std::size_t col, bool& cut);

// Holds its indices and numbers by value, with no pointer to a table, so it can outlive one.
struct selection {
  std::vector<int> columns;
  std::vector<std::size_t> rows;
  std::vector<long> dropped;
  std::vector<std::vector<double>> values;
};
}  // namespace gmdh
