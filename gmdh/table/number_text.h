// The two texts of a double the workbench writes: the shortest decimal that
// reads back as the same double (tables, model.json, equations, plots), and
// printf's "%.6g" (numbers as a report shows them).
#ifndef GMDH_TABLE_NUMBER_TEXT_H
#define GMDH_TABLE_NUMBER_TEXT_H

#include <cstddef>
#include <string>

namespace gmdh {

// Room shortest_to needs.
inline constexpr std::size_t shortest_room = 40;

// The shortest decimal that reads back as exactly v ("0.1", "1e+30",
// "-2.5"; "inf", "-inf" and "nan" for the others), written at out (at least
// shortest_room bytes); returns its end.
char* shortest_to(char* out, double v);
std::string shortest(double v);
// The same text for the doubles that read back from a decimal of at most
// about 15 significant digits (as a table's values do), found with exact
// arithmetic alone; nullptr (nothing written) for the others.
char* short_decimal_to(char* out, double v);
// shortest_to's text without first trying the short decimals: for computed
// results (a model's outputs), which are seldom short decimals.
char* shortest_computed_to(char* out, double v);
// For a finite v: shortest_to's text, and ".0" after one that shows neither a
// point nor an exponent ("2.0", "-0.0", "1e+30"), so that it reads as a real.
char* shortest_real_to(char* out, double v);

// v as printf's "%.6g" writes it ("0.333333", "1e+30").
std::string six_digits(double v);

// v as printf's "%.3g" (and std::to_chars's general form of precision 3)
// writes it ("25", "2.5", "0.000123", "1.23e+05"), at out (at least
// shortest_room bytes); returns its end.
char* three_digits_to(char* out, double v);

}  // namespace gmdh

#endif
