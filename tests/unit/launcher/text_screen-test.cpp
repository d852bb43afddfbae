// The text screen: frames, titles, writing with wrap and scroll.
#include "text_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "screen_text.h"

using namespace tovrin;

// Attribute strings list runs as length:attribute in hex, so "80:07" means that all 80 columns
// have attribute 07.
TEST(TextScreen, starts_blank_in_light_grey_on_black) {
  const text_screen s;
  for (int r = 0; r < screen_rows; ++r) {
    EXPECT_EQ(row_text(s, r), std::string(80, ' '));
    EXPECT_EQ(row_attrs(s, r), "80:07");
  }
  // Before any window is created, the current window is the whole screen.
  EXPECT_EQ(s.current.rows, 25);
  EXPECT_EQ(s.current.cols, 80);
}

TEST(TextScreen, frame_and_title_placement) {
  // Horizontal characters before the title: (right - left - length) / 2.
  static const struct {
    const char* description;
    int left;
    int width;
    std::string title;
    std::string top_row;  // columns left .. left+width-1
  } rows[] = {
      {"no title", 0, 6, "", "┌────┐"},
      {"odd room", 0, 8, "ab", "┌──ab──┐"},     // (7-2)/2 = 2
      {"even room", 0, 9, "ab", "┌───ab──┐"},   // (8-2)/2 = 3
      {"title fills", 2, 6, "abcd", "┌abcd┐"},  // (5-4)/2 = 0
      {"title clipped", 0, 6, "abcdefg", "┌abcd┐"},
  };
  // Each row gets a fresh screen, so no earlier frame can show up in the comparison.
  for (const auto& row : rows) {
    text_screen s;
    // After the window number come the inner attribute, the frame attribute and the title, then
    // top, left, height and width including the frame. Height 3 leaves one inner row.
    create_framed_window(s, 2, 0x30, 0x0C, row.title, 1, row.left, 3,
                         row.width);
    const std::string top = row_text(s, 1);
    // Comparing all 80 columns also catches anything drawn beside the frame.
    EXPECT_EQ(top, padded(std::string(row.left, ' ') + row.top_row, 80))
        << row.description;
    EXPECT_EQ(row_text(s, 2), padded(std::string(row.left, ' ') + "│" +
                                         std::string(row.width - 2, ' ') + "│",
                                     80))
        << row.description;
  }
}

TEST(TextScreen, framed_window_becomes_current) {
  text_screen s;
  create_framed_window(s, 2, 0x30, 0x0C, "", 12, 3, 4, 40);
  EXPECT_EQ(s.current.number, 2);
  // The current window describes the inside of the frame: 4 by 40 at row 12, column 3 becomes 2 by
  // 38 at row 13, column 4, counted from 0.
  EXPECT_EQ(s.current.top, 13);
  EXPECT_EQ(s.current.left, 4);
  EXPECT_EQ(s.current.rows, 2);
  EXPECT_EQ(s.current.cols, 38);
  EXPECT_EQ(row_attrs(s, 12), "3:07 40:0C 37:07");
  // The side borders keep the frame attribute 0C and the 38 columns between them take 30; the runs
  // add up to 80.
  EXPECT_EQ(row_attrs(s, 13), "3:07 1:0C 38:30 1:0C 37:07");
  EXPECT_EQ(row_attrs(s, 15), "3:07 40:0C 37:07");
}

// A window of 2 rows by 5 columns at row 0, column 0 of the inner area
// (frame at rows 0..3, columns 0..6).
static std::string inner(const text_screen& s, int r) {
  // The 5 counts bytes, so this works only while the window holds one-byte characters.
  return row_text(s, 1 + r).substr(3, 5);  // after the 3-byte "│"
}

// The cursor moves on as soon as the last column is filled, not when the next character arrives.
// So "abcde" leaves it at row 1, column 0, and a line feed after that scrolls: in "abcde\nx" the
// full row is lost and x lands in the second row.
TEST(TextScreen, write_text_wraps_and_scrolls) {
  static const struct {
    const char* description;
    std::string text;
    std::string row0, row1;
    int cur_row, cur_col;
  } rows[] = {
      {"short text", "ab", "ab   ", "     ", 0, 2},
      {"line feed", "ab\ncd", "ab   ", "cd   ", 1, 2},
      {"exactly one row wraps at once", "abcde", "abcde", "     ", 1, 0},
      {"wrap onto the second row", "abcdefg", "abcde", "fg   ", 1, 2},
      {"filling the last row scrolls at once", "abcdefghij", "fghij", "     ",
       1, 0},
      {"scroll by wrapping", "abcdefghijkl", "fghij", "kl   ", 1, 2},
      {"scroll by line feed", "a\nb\nc", "b    ", "c    ", 1, 1},
      {"line feed after a full row", "abcde\nx", "     ", "x    ", 1, 1},
      {"many scrolls", "1\n2\n3\n4\n5", "4    ", "5    ", 1, 1},
  };
  for (const auto& row : rows) {
    text_screen s;
    create_framed_window(s, 2, 0x30, 0x0C, "", 0, 0, 4, 7);
    write_text(s, row.text);
    EXPECT_EQ(inner(s, 0), row.row0) << row.description;
    EXPECT_EQ(inner(s, 1), row.row1) << row.description;
    EXPECT_EQ(s.current.row, row.cur_row) << row.description;
    EXPECT_EQ(s.current.col, row.cur_col) << row.description;
    // The frame is never touched by the text.
    EXPECT_EQ(row_text(s, 0).substr(0, 21), "┌─────┐") << row.description;
    // The 7 box characters take 3 bytes each, hence 21.
    EXPECT_EQ(row_text(s, 3).substr(0, 21), "└─────┘") << row.description;
  }
}

TEST(TextScreen, clear_window_keeps_the_frame) {
  text_screen s;
  create_framed_window(s, 2, 0x30, 0x0C, "t", 0, 0, 4, 7);
  // This leaves the cursor at row 1, column 2, so the zeros checked below show that clearing moves
  // it home.
  write_text(s, "abcdefg");
  clear_window(s);
  EXPECT_EQ(inner(s, 0), "     ");
  EXPECT_EQ(inner(s, 1), "     ");
  EXPECT_EQ(s.current.row, 0);
  EXPECT_EQ(s.current.col, 0);
  EXPECT_EQ(row_text(s, 0).substr(0, 19), "┌──t──┐");
  // The 5 cleared cells keep the window's attribute 30 instead of falling back to the screen's 07.
  EXPECT_EQ(row_attrs(s, 1), "1:0C 5:30 1:0C 73:07");
}

TEST(TextScreen, put_at_is_clipped_and_keeps_the_cursor) {
  text_screen s;
  create_framed_window(s, 2, 0x30, 0x0C, "", 0, 0, 4, 7);
  // Columns 3 and 4 take x and y; z would fall on the right border and is dropped.
  put_at(s, 1, 3, "xyz");
  // Text starting left of the window loses only its outside part: a is dropped and b lands in
  // column 0.
  put_at(s, 0, -1, "ab");
  // Row 5 is below the two inner rows, so nothing is written.
  put_at(s, 5, 0, "q");
  EXPECT_EQ(inner(s, 0), "b    ");
  EXPECT_EQ(inner(s, 1), "   xy");
  EXPECT_EQ(row_text(s, 2).substr(0, 11), "│   xy│");
  EXPECT_EQ(s.current.row, 0);
  EXPECT_EQ(s.current.col, 0);
}

TEST(TextScreen, windows_partly_off_the_screen_are_clipped) {
  text_screen s;
  // The frame would cover rows 22 to 27 and columns 75 to 84, while the screen ends at row 24 and
  // column 79.
  create_framed_window(s, 2, 0x30, 0x0C, "title", 22, 75, 6, 10);
  // The inner area is 4 by 8, or 32 cells, so 200 characters force repeated scrolling with part of
  // the window off the screen.
  write_text(s, std::string(200, 'x'));
  clear_window(s);
  EXPECT_EQ(row_text(s, 22).substr(0, 75), std::string(75, ' '));
}
