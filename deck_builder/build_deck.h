// The deck builder's run: reads the parameter file "KVN.csV", the argument
// column files kv01.csv, kv02.csv, ... and the output column file "KVY.csV"
// from the current directory and writes the engine's input deck "ftn2".
#ifndef DECK_BUILDER_BUILD_DECK_H
#define DECK_BUILDER_BUILD_DECK_H

#include <cstdio>
#include <stdexcept>
#include <string>

namespace deckbuild {

inline constexpr int exit_normal = 0;
inline constexpr int exit_failure = 1;  // data error or fatal error

// A fatal read, open or write error.  The message names the file, the line
// when there is one, and the cause: `kv03.csv line 4: input/output error`.
// The program prints it on standard error and exits with status 1.
class fatal_error : public std::runtime_error {
 public:
  fatal_error(const std::string& file, long line, const std::string& cause);
};

// Builds the deck.  Console lines go to `console` (without their first
// character, the spacing control, each ending CR LF), the stop line last.
// Returns exit_normal, or exit_failure after the data error message
// " ОШИБКА ДАННЫХ" (error path).  Throws fatal_error on a fatal error; a
// failed write to "ftn2" first shows the error path on the console, then
// throws.  Every line written to "ftn2" before any failure is on disk.
int build_deck(std::FILE* console);

}  // namespace deckbuild

#endif
