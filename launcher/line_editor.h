// The line editor of the entry window, free of any terminal: it turns keys
// into a line of at most 127 characters and a cursor position.
#ifndef LAUNCHER_LINE_EDITOR_H
#define LAUNCHER_LINE_EDITOR_H

#include <string_view>

namespace tovrin {

inline constexpr int max_line = 127;

// Keys as the screen layer hands them over: 0x00..0xFF is a typed character
// as its CP866 byte, the values below are the editing and ending keys.
enum key_code : int {
  key_enter = 0x100,
  key_escape,
  key_ctrl_z,
  key_left,
  key_right,
  key_home,
  key_end,
  key_backspace,
  key_delete,
  key_other,      // any other key: ignored by the editor, a key for read key
  key_interrupt,  // Ctrl-C
  key_hangup,     // the terminal has gone
};

// The characters typed so far, one CP866 byte each.
struct line_buffer {
  char bytes[max_line];
  int len{0};
  std::string_view text() const {
    return {bytes, static_cast<std::size_t>(len)};
  }
};

enum class edit_status {
  editing,    // the line goes on
  entered,    // Enter, or Ctrl-Z on a line that is not empty
  no_result,  // Esc, or Ctrl-Z on an empty line
};

// Applies one key to `line` with the cursor at `cursor` (0..len, the place
// of the next character).  Characters are inserted at the cursor; a
// character beyond max_line is ignored.  Left, Right, Home and End move the
// cursor, Backspace removes the character before it, Delete the one under it.
edit_status edit_line(line_buffer& line, int& cursor, int key);

}  // namespace tovrin

#endif
