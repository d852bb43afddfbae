// Reading a text_screen back in tests: a row as UTF-8 text and its
// attributes as runs ("3:07 40:0C 37:07").
#ifndef TESTS_UNIT_LAUNCHER_SCREEN_TEXT_H
#define TESTS_UNIT_LAUNCHER_SCREEN_TEXT_H

#include <cstdio>
#include <string>

#include "cp866.h"
#include "text_screen.h"

inline std::string row_text(const tovrin::text_screen& s, int row) {
  std::string bytes;
  for (int c = 0; c < tovrin::screen_cols; ++c) {
    bytes += static_cast<char>(s.cells[row][c].ch);
  }
  return dosfile::cp866_to_utf8(bytes);
}

inline std::string row_attrs(const tovrin::text_screen& s, int row) {
  std::string runs;
  int c = 0;
  while (c < tovrin::screen_cols) {
    const unsigned char a = s.cells[row][c].attr;
    int n = 0;
    while (c < tovrin::screen_cols && s.cells[row][c].attr == a) {
      ++n;
      ++c;
    }
    char run[16];
    std::snprintf(run, sizeof run, "%s%d:%02X", runs.empty() ? "" : " ", n, a);
    runs += run;
  }
  return runs;
}

// `text` (UTF-8) followed by blanks up to `width` characters.
inline std::string padded(const std::string& text, int width) {
  int chars = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++chars;
    }
  }
  return text +
         std::string(
             static_cast<std::size_t>(width > chars ? width - chars : 0), ' ');
}

#endif
