// Placeholder of the six-character rendering's interface until branch
// `table` lands (its gmdh/render6.h replaces this file).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gmdh {
std::string render6(double v);
struct column_scale {
  int power = 0;
  std::vector<std::string> text;
  std::vector<double> deck;
  double max_change = 0;
};
column_scale scale_column(const std::vector<double>& values);
double read_back(std::string_view field6);
}  // namespace gmdh
