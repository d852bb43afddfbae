// Compiled, not run, by two tests.  As it stands it must compile, and its
// text must become the CP866 bytes written out below.  With
// LACKING_CHARACTER defined the one character of the text that CP866 has
// (¤) is replaced by one it lacks (€), and that alone must stop the
// compilation: the test looks for the conversion's own message.
#include "cp866.h"

using dosfile::operator""_cp866;

#ifdef LACKING_CHARACTER
constexpr std::string_view text = "цена 5 €"_cp866;
#else
constexpr std::string_view text = "цена 5 ¤"_cp866;
static_assert(text == std::string_view{"\xE6\xA5\xAD\xA0 5 \xFD"});
#endif
