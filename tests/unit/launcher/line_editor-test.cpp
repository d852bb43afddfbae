// The line editor driven by key sequences.
#include "line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tovrin;

namespace {

// What is left after the last key handled: the line's bytes, the cursor as an index into them, and
// that key's status.
struct outcome {
  std::string line;
  int cursor;
  edit_status status;
};

// Types `keys` until one of them ends the line (or the keys run out).
outcome type(const std::vector<int>& keys) {
  line_buffer line;
  int cursor = 0;
  edit_status status = edit_status::editing;
  for (const int key : keys) {
    // The status of the latest key is kept, so running out of keys gives editing, and keys after
    // one that ends the line are not sent.
    status = edit_line(line, cursor, key);
    if (status != edit_status::editing) {
      break;
    }
  }
  // The text goes into a string of its own because the buffer ends with this call.
  return {std::string{line.text()}, cursor, status};
}

// The cast keeps CP866 bytes from 0x80 up positive, so they stay character codes where char is
// signed.
std::vector<int> text(const std::string& s) {
  std::vector<int> keys;
  for (const char c : s) {
    keys.push_back(static_cast<unsigned char>(c));
  }
  return keys;
}

// Lets a row join typed text and special keys in one expression. The left operand is taken by
// value and extended, so neither argument changes.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(LineEditor, key_sequences) {
  const auto E = edit_status::entered;
  // Esc gives no_result even after typing, and the buffer still holds the text ("ab", cursor 2),
  // so a caller has to go by the status and not by an empty line. Ctrl-Z depends on the length at
  // that moment: with text it gives entered, on an empty or fully erased line no_result.
  const auto N = edit_status::no_result;
  const auto G = edit_status::editing;
  static const struct {
    const char* description;
    std::vector<int> keys;
    outcome expected;
  } rows[] = {
      {"Enter at once gives the empty line", {key_enter}, {"", 0, E}},
      {"Esc at once", {key_escape}, {"", 0, N}},
      {"Ctrl-Z on an empty line", {key_ctrl_z}, {"", 0, N}},
      {"Ctrl-Z ends a line like Enter",
       text("ab") + std::vector<int>{key_ctrl_z},
       {"ab", 2, E}},
      {"Esc drops a typed line",
       text("ab") + std::vector<int>{key_escape},
       {"ab", 2, N}},
      {"Ctrl-Z after all was erased",
       text("a") + std::vector<int>{key_backspace, key_ctrl_z},
       {"", 0, N}},
      {"typing", text("abc") + std::vector<int>{key_enter}, {"abc", 3, E}},
      {"insert at the cursor",
       text("ac") + std::vector<int>{key_left, 'b', key_enter},
       {"abc", 2, E}},
      {"Home then insert",
       text("bc") + std::vector<int>{key_home, 'a'},
       {"abc", 1, G}},
      {"End after Home",
       text("ab") + std::vector<int>{key_home, key_end, 'c'},
       {"abc", 3, G}},
      {"Left stops at the start",
       text("a") + std::vector<int>{key_left, key_left, key_left, 'x'},
       {"xa", 1, G}},
      {"Right stops at the end",
       text("a") + std::vector<int>{key_right, key_right, 'x'},
       {"ax", 2, G}},
      {"Backspace removes before the cursor",
       text("abc") + std::vector<int>{key_left, key_backspace},
       {"ac", 1, G}},
      {"Backspace at the start does nothing",
       text("ab") + std::vector<int>{key_home, key_backspace},
       {"ab", 0, G}},
      {"Delete removes under the cursor",
       text("abc") + std::vector<int>{key_home, key_delete},
       {"bc", 0, G}},
      {"Delete at the end does nothing",
       text("abc") + std::vector<int>{key_delete},
       {"abc", 3, G}},
      {"other keys are ignored",
       text("a") + std::vector<int>{key_other, key_other, 'b'},
       {"ab", 2, G}},
      {"high CP866 bytes are characters",
       std::vector<int>{0x88, 0xA2, 0xFF},
       {"\x88\xa2\xff", 3, G}},
  };
  for (const auto& row : rows) {
    const outcome got = type(row.keys);
    EXPECT_EQ(got.line, row.expected.line) << row.description;
    EXPECT_EQ(got.cursor, row.expected.cursor) << row.description;
    EXPECT_EQ(got.status, row.expected.status) << row.description;
  }
}

TEST(LineEditor, holds_at_most_127_characters) {
  // 130 keys are sent; the last three find the line full and change neither text nor cursor.
  const outcome full = type(text(std::string(130, 'x')));
  EXPECT_EQ(full.line, std::string(127, 'x'));
  EXPECT_EQ(full.cursor, 127);
  // A full line takes no insertion anywhere, but editing goes on.
  const outcome edited =
      type(text(std::string(127, 'x')) +
           std::vector<int>{key_home, 'y', key_delete, 'z', key_enter});
  // 'y' at the start is refused because the line is full. Delete makes it 126 characters, so 'z'
  // fits at index 0 and moves the cursor to 1.
  EXPECT_EQ(edited.line, std::string{"z"}.append(126, 'x'));
  EXPECT_EQ(edited.cursor, 1);
}

TEST(LineEditor, cursor_out_of_range_is_brought_back) {
  line_buffer line;
  // The buffer is filled by hand, as typing could not bring the cursor out of range.
  line.len = 2;
  line.bytes[0] = 'a';
  line.bytes[1] = 'b';
  int cursor = 99;
  // 99 is first pulled back to the length 2, so 'c' is appended and the cursor moves on to 3.
  EXPECT_EQ(edit_line(line, cursor, 'c'), edit_status::editing);
  EXPECT_EQ(line.text(), "abc");
  EXPECT_EQ(cursor, 3);
  // A negative cursor counts as 0, so Delete removes 'a'.
  cursor = -5;
  edit_line(line, cursor, key_delete);
  EXPECT_EQ(line.text(), "bc");
  EXPECT_EQ(cursor, 0);
}
