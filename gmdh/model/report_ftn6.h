// What the engine's report ftn6 holds, read back from its text, for a run
// directory that has nothing else.  The numbers are those the report prints
// (five significant digits); any text is accepted, and what is not found
// stays empty.
#ifndef GMDH_MODEL_REPORT_FTN6_H
#define GMDH_MODEL_REPORT_FTN6_H

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gmdh {

struct ftn6_model_line {
  int row = 0, variable = 0, partner = 0;
  std::array<double, 6> coef{};
  double rms = 0, criterion = 0;
};

struct ftn6_content {
  std::string title;  // UTF-8, trimmed
  int m = 0, n = 0, na = 0, nb = 0, nc = 0,
      l = 0;                              // the parameter report; 0 when absent
  std::vector<std::string> names;         // the data listing's columns, UTF-8
  std::vector<std::vector<double>> data;  // [column][deck point]
  std::vector<int> dropped;               // deck columns excluded as constant
  std::optional<std::array<int, 10>>
      im;                        // the index array, when it can be read
  std::vector<int> point_order;  // deck point at working position 1, 2, ...
  std::map<int, std::vector<double>>
      listing;                          // variable -> outputs by deck point
  std::vector<ftn6_model_line> models;  // the table of models, in its order
  bool overflow = false;  // "ОСТАНОВ ПО ПЕРЕПОЛНЕНИЮ" seen
};

// Reads the report's CP866 bytes (CR LF or LF lines).
ftn6_content read_ftn6(std::string_view cp866);

}  // namespace gmdh

#endif
