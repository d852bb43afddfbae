/*
 * Keeps the grid of cells and draws into it through the current window, whose cursor counts from
 * the window's inner area. Drawing goes through set_cell, which drops cells outside the screen, so
 * a window may hang over an edge. create_framed_window replaces the current window without keeping
 * the former one, and later writes land in the new inner area. write_text advances the cursor and
 * may scroll, while put_at leaves the cursor alone.
 */
#include "text_screen.h"

#include "cp866.h"

namespace tovrin {

// Single-line box characters of code page 866.
static constexpr auto box_top_left = dosfile::cp866_char(U'┌');
static constexpr auto box_top_right = dosfile::cp866_char(U'┐');
static constexpr auto box_bottom_left = dosfile::cp866_char(U'└');
static constexpr auto box_bottom_right = dosfile::cp866_char(U'┘');
static constexpr auto box_horizontal = dosfile::cp866_char(U'─');
static constexpr auto box_vertical = dosfile::cp866_char(U'│');

static bool on_screen(int row, int col) {
  return row >= 0 && row < screen_rows && col >= 0 && col < screen_cols;
}

static void set_cell(text_screen& screen, int row, int col, unsigned char ch,
                     unsigned char attr) {
  if (on_screen(row, col)) {
    screen.cells[row][col] = cell{ch, attr};
  }
}

void clear_window(text_screen& screen) {
  text_window& w = screen.current;
  for (int r = 0; r < w.rows; ++r) {
    for (int c = 0; c < w.cols; ++c) {
      set_cell(screen, w.top + r, w.left + c, ' ', w.attr);
    }
  }
  w.row = 0;
  w.col = 0;
}

static void scroll_up(text_screen& screen) {
  const text_window& w = screen.current;
  // Goes from the top down, so that each row is read before it is overwritten.
  for (int r = 0; r + 1 < w.rows; ++r) {
    for (int c = 0; c < w.cols; ++c) {
      if (on_screen(w.top + r, w.left + c) &&
          on_screen(w.top + r + 1, w.left + c)) {
        screen.cells[w.top + r][w.left + c] =
            screen.cells[w.top + r + 1][w.left + c];
      }
    }
  }
  for (int c = 0; c < w.cols; ++c) {
    set_cell(screen, w.top + w.rows - 1, w.left + c, ' ', w.attr);
  }
}

static void next_row(text_screen& screen) {
  text_window& w = screen.current;
  w.col = 0;
  ++w.row;
  // The cursor stays on the last row, which scroll_up has just blanked.
  if (w.row >= w.rows) {
    scroll_up(screen);
    w.row = w.rows - 1;
  }
}

void create_framed_window(text_screen& screen, int number,
                          unsigned char text_attr, unsigned char frame_attr,
                          std::string_view title, int top, int left, int height,
                          int width) {
  // Three rows and three columns are the least that leave one inner cell within the frame.
  if (height < 3) {
    height = 3;
  }
  if (width < 3) {
    width = 3;
  }
  const int bottom = top + height - 1;
  const int right = left + width - 1;
  set_cell(screen, top, left, box_top_left, frame_attr);
  set_cell(screen, top, right, box_top_right, frame_attr);
  set_cell(screen, bottom, left, box_bottom_left, frame_attr);
  set_cell(screen, bottom, right, box_bottom_right, frame_attr);
  for (int c = left + 1; c < right; ++c) {
    set_cell(screen, top, c, box_horizontal, frame_attr);
    set_cell(screen, bottom, c, box_horizontal, frame_attr);
  }
  for (int r = top + 1; r < bottom; ++r) {
    set_cell(screen, r, left, box_vertical, frame_attr);
    set_cell(screen, r, right, box_vertical, frame_attr);
  }
  // Horizontal characters between the top-left corner and the title:
  // (right - left - title length) / 2.
  const auto room = static_cast<std::size_t>(width - 2);
  // A title of exactly this length makes `before` 0 and fills the line between the corners.
  if (title.size() > room) {
    title = title.substr(0, room);
  }
  const int len = static_cast<int>(title.size());
  // For the entry window, left is 3, right 42 and the title 13 characters long: (42 - 3 - 13) / 2
  // = 13, so the title starts at column 17.
  const int before = (right - left - len) / 2;
  for (int k = 0; k < len; ++k) {
    set_cell(screen, top, left + 1 + before + k,
             static_cast<unsigned char>(title[k]), frame_attr);
  }
  // The entry window, 4 by 40 at row 12, column 3, gets an inner area of 2 by 38 at row 13, column
  // 4.
  screen.current = text_window{number,    top + 1,   left + 1, height - 2,
                               width - 2, text_attr, 0,        0};
  clear_window(screen);
}

void write_text(text_screen& screen, std::string_view text) {
  text_window& w = screen.current;
  for (const char ch : text) {
    if (ch == '\n') {
      next_row(screen);
      continue;
    }
    set_cell(screen, w.top + w.row, w.left + w.col,
             static_cast<unsigned char>(ch), w.attr);
    ++w.col;
    // The wrap comes right after the last column is filled, not with the next character. A line
    // feed after a full row therefore skips a row, and filling the last cell of the window scrolls
    // it.
    if (w.col >= w.cols) {
      next_row(screen);
    }
  }
}

void put_at(text_screen& screen, int row, int col, std::string_view bytes) {
  const text_window& w = screen.current;
  if (row < 0 || row >= w.rows) {
    return;
  }
  for (const char ch : bytes) {
    if (col >= 0 && col < w.cols) {
      set_cell(screen, w.top + row, w.left + col,
               static_cast<unsigned char>(ch), w.attr);
    }
    // Counts clipped bytes too, so text that begins left of the window keeps its alignment.
    ++col;
  }
}

void move_cursor(text_screen& screen, int row, int col) {
  text_window& w = screen.current;
  w.row = row < 0 ? 0 : (row >= w.rows ? w.rows - 1 : row);
  w.col = col < 0 ? 0 : (col >= w.cols ? w.cols - 1 : col);
}

}  // namespace tovrin
