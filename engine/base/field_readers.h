// Input readers: the value of one field of w columns.  Each returns false
// with `cause` set when the field is invalid.
#ifndef ENGINE_BASE_FIELD_READERS_H
#define ENGINE_BASE_FIELD_READERS_H

#include <string_view>

namespace kerun2 {

// Iw: blanks ignored, an optional sign and decimal digits; all blank is 0.
bool read_integer(std::string_view field, int& v, const char*& cause);

// Gw.d, Ew.d, Fw.d: blanks ignored, letters upper case; an optional sign,
// digits with at most one point, and an optional exponent (E or D, an
// optional sign and digits; or a sign and digits).  Without a point the
// value is divided by 10^d.  All blank is 0.  The value is the correctly
// rounded double of the decimal.
bool read_real(std::string_view field, int d, double& v, const char*& cause);

namespace detail {
// The same reading with every value by way of std::from_chars: the measure of
// read_real's short route in tests.
bool read_real_by_text(std::string_view field, int d, double& v,
                       const char*& cause);
}  // namespace detail

}  // namespace kerun2

#endif
