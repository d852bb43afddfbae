// Rendering values into the six columns a deck value occupies, so that the
// engine reads back as much of the value as those columns can hold.
#ifndef GMDH_TABLE_RENDER6_H
#define GMDH_TABLE_RENDER6_H

#include <string>
#include <string_view>
#include <vector>

namespace gmdh {

// Of all texts of at most 6 characters that the engine's deck reader accepts
// (plain decimals with the point wherever it keeps most: "123457", "1.5",
// ".00123", "-.5", "150."; and exponent forms "1235+3", "12E-9", "-1E+30"),
// the one whose value as read back is nearest to v; on a tie the plain
// decimal before an exponent form, the letter E before the bare sign
// ("1E-30", not "1-30"), then the shorter.  Zero is "0.".  Throws
// std::invalid_argument for a NaN or an infinity.
std::string render6(double v);

// A deck field as render6 makes it, with the value the engine reads from it.
struct field6 {
  char text[6] = {};
  unsigned char size = 0;
  double value = 0;
  std::string_view view() const { return {text, size}; }
};
field6 render6_field(double v);

struct column_scale {
  int power = 0;                  // deck value = value / 10^power (0: unscaled)
  std::vector<std::string> text;  // the 6-character fields, one per value
  std::vector<double>
      deck;  // the values as the engine reads them back, in deck units
  double max_change = 0;  // largest |value - deck*10^power| / largest |value|
                          // of the column (0 for a column of zeros)
};

// Renders a column; scales it by a power of ten first when the plain
// rendering would change a value by more than 0.1 % of the column's largest
// magnitude (the power that makes the largest change smallest, the one
// nearest 0 on a tie).
column_scale scale_column(const std::vector<double>& values);

// What the engine reads from a deck field (its own reader, "G6.0").  Throws
// std::invalid_argument when the engine would reject the field.
double read_back(std::string_view field6);

}  // namespace gmdh

#endif
