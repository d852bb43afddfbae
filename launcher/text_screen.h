// The text screen of 25 rows and 80 columns as the launcher sees it: cells of
// a CP866 byte and a PC text attribute (high 4 bits background, low 4 bits
// foreground), and the current window with its cursor.  Nothing here knows
// about a terminal; the screen layer only shows the cells.
#ifndef LAUNCHER_TEXT_SCREEN_H
#define LAUNCHER_TEXT_SCREEN_H

#include <string_view>

namespace tovrin {

inline constexpr int screen_rows = 25;
inline constexpr int screen_cols = 80;
// Light grey on black: the attribute of the whole screen at start.
inline constexpr unsigned char screen_attr = 0x07;

struct cell {
  unsigned char ch{' '};
  unsigned char attr{screen_attr};
};

// A window's inner area in screen coordinates, its text attribute and its
// cursor relative to the inner area.
struct text_window {
  int number{1};
  int top{0};
  int left{0};
  int rows{screen_rows};
  int cols{screen_cols};
  unsigned char attr{screen_attr};
  int row{0};
  int col{0};
};

// At start the current window is the whole screen.
struct text_screen {
  cell cells[screen_rows][screen_cols];
  text_window current;
};

// Fills the inner area of the current window with blanks in its attribute
// and puts the cursor at its top left.
void clear_window(text_screen& screen);

// Draws a single-line frame of `height` rows and `width` columns at `top`,
// `left` in `frame_attr`, with `title` in the top frame line; then makes the
// inner area the current window and clears it.
void create_framed_window(text_screen& screen, int number,
                          unsigned char text_attr, unsigned char frame_attr,
                          std::string_view title, int top, int left, int height,
                          int width);

// Writes at the cursor of the current window.  A line feed moves to the
// start of the next row; a character in the last column moves the cursor to
// the next row; passing the last row scrolls the inner area up one row.
void write_text(text_screen& screen, std::string_view text);

// Writes `bytes` from window row `row`, column `col` on, clipped to that
// row, without moving the cursor.
void put_at(text_screen& screen, int row, int col, std::string_view bytes);

// Puts the cursor of the current window at `row`, `col` (clamped).
void move_cursor(text_screen& screen, int row, int col);

}  // namespace tovrin

#endif
