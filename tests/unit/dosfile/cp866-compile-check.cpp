// Compiled, not run, by two tests: as it stands it compiles; with
// LACKING_CHARACTER defined it holds a character that CP866 lacks, which
// must stop the compilation.
#include "cp866.h"

using dosfile::operator""_cp866;

#ifdef LACKING_CHARACTER
constexpr std::string_view text = "цена 5 €"_cp866;
#else
constexpr std::string_view text = "цена 5 р."_cp866;
#endif

static_assert(text.size() == 9);
