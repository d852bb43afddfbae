// The deck builder's run: reads the parameter file "KVN.csV", the argument
// column files kv01.csv, kv02.csv, ... and the output column file "KVY.csV"
// of a directory and writes the engine's input deck "ftn2" there.
#ifndef DECK_BUILDER_BUILD_DECK_H
#define DECK_BUILDER_BUILD_DECK_H

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "deck_value.h"

namespace deckbuild {

inline constexpr int exit_normal = 0;
inline constexpr int exit_failure = 1;  // data error or fatal error

// Why a run took the error path or stopped.
enum class cause {
  no_such_file,          // a file that must exist is not there
  parameter_file_short,  // the parameter file ends before its 6 lines
  column_headers_short,  // a column file ends before its 2 header lines
  system,                // an open, read or write failed: `detail` says why
};

// A failure: the file by the name the program knows it ("KVY.csV",
// "kv02.csv", "ftn2"), the line concerned (0 when none), the cause, and for
// cause::system the system's text ("input/output error").
struct failure {
  std::string file;
  long line{0};
  deckbuild::cause cause{cause::system};
  std::string detail;
};

// The message for a failure: "kv03.csv line 4: input/output error",
// "KVY.csV: no such file".
std::string message(const failure& f);

// What a run did.
struct result {
  int status{exit_normal};
  // The console lines in order, CP866 bytes, each as it is shown: without
  // its first character (the spacing control) and without a line end.
  std::vector<std::string> console;
  // The run reached its end: the stop line "Stop - Program terminated."
  // follows the console lines (after the normal end and the error path).
  bool stopped{false};
  // The cause of the error path " ОШИБКА ДАННЫХ", when it was taken for the
  // data.  "ftn2" then holds the lines written before it.
  std::optional<failure> data_error;
  // A fatal error (a failed read of a parameter or value line, a failed
  // open or write of "ftn2").  "ftn2" is then as it was before the run.  A
  // failed write of "ftn2" also shows the error path on the console.
  std::optional<failure> fatal;
  // The deck as read: whole after the normal end; after the error path the
  // columns it could copy, without the index line.
  deckbuild::deck deck;
};

// Builds the deck of directory `dir` ("." for the current one) without
// changing into it.  Prints nothing: the console lines, the stop line and
// the messages are the caller's to show.  "ftn2" is replaced whole when the
// run ends normally or by the error path, and never written through a
// symbolic link in its place.
// `index` is the deck's index array.
result build_deck_in(const std::string& dir,
                     const std::array<int, 10>& index = default_index);

}  // namespace deckbuild

#endif
