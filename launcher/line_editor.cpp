/*
 * Applies one key to a line and a cursor that the caller keeps, with no state of its own. Both are
 * first brought into range; then the key ends the line without changing its bytes, moves the
 * cursor, or shifts the tail of the line by one byte.
 */
#include "line_editor.h"

#include <cstring>

namespace tovrin {

edit_status edit_line(line_buffer& line, int& cursor, int key) {
  if (line.len < 0 || line.len > max_line) {
    line.len = 0;
  }
  if (cursor < 0) {
    cursor = 0;
  }
  if (cursor > line.len) {
    cursor = line.len;
  }
  char* const at = line.bytes + cursor;
  const auto after = static_cast<std::size_t>(line.len - cursor);
  switch (key) {
    case key_enter:
      return edit_status::entered;
    case key_escape:
      return edit_status::no_result;
    case key_ctrl_z:
      return line.len == 0 ? edit_status::no_result : edit_status::entered;
    case key_left:
      if (cursor > 0) {
        --cursor;
      }
      break;
    case key_right:
      if (cursor < line.len) {
        ++cursor;
      }
      break;
    case key_home:
      cursor = 0;
      break;
    case key_end:
      cursor = line.len;
      break;
    case key_backspace:
      if (cursor > 0) {
        std::memmove(at - 1, at, after);
        --line.len;
        --cursor;
      }
      break;
    case key_delete:
      if (after > 0) {
        std::memmove(at, at + 1, after - 1);
        --line.len;
      }
      break;
    default:
      if (key >= 0 && key <= 0xFF && line.len < max_line) {
        // The ranges overlap, hence memmove. With 126 characters and the cursor at 0, the last one
        // moves to index 126, the end of the buffer.
        std::memmove(at + 1, at, after);
        *at = static_cast<char>(key);
        ++line.len;
        ++cursor;
      }
      break;
  }
  return edit_status::editing;
}

}  // namespace tovrin
