// The launcher's messages on standard error, built in one place from the
// cause of each failure.  Every message is one line beginning "tovrin: ".
#ifndef LAUNCHER_MESSAGES_H
#define LAUNCHER_MESSAGES_H

#include <string>

namespace tovrin {

enum class cause {
  input_not_a_terminal,     // standard input is no terminal
  output_not_a_terminal,    // standard output is no terminal
  unknown_terminal_type,    // `subject`: the value of TERM
  terminal_too_small,       // `rows`, `cols`: the terminal's size
  terminal_closed,          // the terminal went away during the dialogue
  batch_not_written,        // `subject`: the file, `detail`: why
  interpreter_not_started,  // `subject`: the program, `detail`: why
  step_failed,              // `subject`: the batch line, `detail`: what failed
};

struct failure {
  tovrin::cause cause;
  std::string subject;
  std::string detail;
  int rows{0};
  int cols{0};
};

// The message, with "tovrin: " in front and without a line end.  File names
// and batch lines, which are CP866 bytes, are shown in UTF-8.
std::string message(const failure& f);

// The line shown on the terminal in place of the window while the terminal
// is smaller than the screen.
std::string enlarge_request();

}  // namespace tovrin

#endif
