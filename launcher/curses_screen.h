// The terminal behind the text screen, on ncursesw: shows the cells of a
// text_screen with their colours, converting CP866 to the terminal's
// encoding, and reads keys as the line editor's key codes.
#ifndef LAUNCHER_CURSES_SCREEN_H
#define LAUNCHER_CURSES_SCREEN_H

#include <signal.h>

#include <stdexcept>
#include <utility>

#include "messages.h"
#include "text_screen.h"

namespace tovrin {

// The terminal cannot be used: standard input or output is not a terminal,
// the terminal type is unknown, or the terminal is smaller than the screen.
class screen_failure : public std::runtime_error {
 public:
  explicit screen_failure(failure f)
      : std::runtime_error{message(f)}, failure_{std::move(f)} {}
  const tovrin::failure& reason() const { return failure_; }

 private:
  tovrin::failure failure_;
};

class curses_screen {
 public:
  // Takes over the terminal.  Throws screen_failure.
  curses_screen();
  ~curses_screen();
  curses_screen(const curses_screen&) = delete;
  curses_screen& operator=(const curses_screen&) = delete;

  // Shows `screen`, its cursor at the current window's cursor.
  void present(const text_screen& screen);

  // Waits for one key and returns it as a key_code or a CP866 byte
  // (key_other for a character CP866 lacks).  A resize of the terminal
  // shows `screen` again, or a request to enlarge a terminal that has
  // become too small, and keys are ignored until it fits again.
  int read_key(const text_screen& screen);

  // Gives the terminal back in its ordinary mode.
  void end();

 private:
  bool fits() const;
  void show_cell(int row, int col, cell c);
  int attributes(unsigned char attr, short& pair);

  // The signal handlers from before ncurses, given back by end().
  static constexpr int handled_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGTSTP,
                                            SIGWINCH};
  struct sigaction saved_[5]{};

  void* term_{nullptr};
  bool utf8_{false};
  bool colour_{false};
  bool bright_colours_{false};
  short pair_of_[256]{};
  short pairs_used_{0};
};

}  // namespace tovrin

#endif
