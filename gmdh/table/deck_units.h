// Deck units: a column whose values the six-character fields cannot hold
// closely enough is written scaled by a power of ten (render6's
// scale_column); these take a value between the table's units and the
// deck's.
#ifndef GMDH_TABLE_DECK_UNITS_H
#define GMDH_TABLE_DECK_UNITS_H

namespace gmdh {

// 10^p as the nearest double (exact for |p| <= 22).
double power_of_ten(int p);

// A value of a column scaled by 10^p as its rendering takes it (value / 10^p,
// divided in extended precision and rounded once).
double to_deck_units(double v, int p);

// A value in deck units back in the table's units (d * 10^p).
double to_user_units(double d, int p);

}  // namespace gmdh

#endif
