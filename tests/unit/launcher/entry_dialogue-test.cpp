// The entry dialogue on the text screen: the window after start, each kind
// of rejection with its texts, the retry, Ctrl-Z after a rejection, and the
// accepted tag with the batch it writes.
#include "entry_dialogue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cp866.h"
#include "dos_file.h"
#include "scratch_dir.h"

using testing_support::exists;
using testing_support::inside;
using testing_support::read_file;
using testing_support::scratch_dir;
using testing_support::write_file;
#include "screen_text.h"

using namespace tovrin;

namespace {

// Screen rows 12..15 of the entry window with the given inner rows.
const std::string top_row =
    "   ┌─────────────"
    " Вход в ZOZU "
    "────────────┐" +
    std::string(37, ' ');
// Row 15 adds up to the full 80 columns: 3 blanks, the 40-cell frame and 37 blanks, since row_text
// returns whole rows.
const std::string bottom_row =
    "   └──────────────────────────────────────┘" + std::string(37, ' ');

// The inner text is padded to 38 characters, not bytes, so Cyrillic text still puts the right
// frame cell in column 42.
std::string window_row(const std::string& inner) {
  return "   │" + padded(inner, 38) + "│" + std::string(37, ' ');
}

const std::string prompt1 = " Введите свой признак ! ";
// 28 characters long, which fixes the geometry used below: the inner area starts in column 4, so
// the input field starts in column 4 + 28 = 32 and has the 10 cells up to column 41.
const std::string prompt2 = " (не более 8-ми симв.лат.). ";

// A started dialogue in its own directory, together with the screen it draws on. The member order
// matters: in_dir is initialised from dir, and members are built in the order they are declared.
struct session {
  scratch_dir dir;
  const inside in_dir{dir};
  text_screen screen;
  entry_dialogue d;
  session() { start_dialogue(d, screen); }
  // Hands over every key even when an earlier one has ended or rejected the line, so one list can
  // run from the typing through the rejection into the next try.
  void keys(const std::vector<int>& ks) {
    for (const int k : ks) {
      dialogue_key(d, screen, k);
    }
  }
  // The conversion to CP866 makes each Cyrillic letter one key instead of two UTF-8 bytes. The
  // cast keeps bytes from 0x80 up positive where char is signed, so they arrive as 128..255.
  void type(const std::string& utf8) {
    for (const char c : dosfile::to_cp866(utf8)) {
      dialogue_key(d, screen, static_cast<unsigned char>(c));
    }
  }
  // Screen row and column of the cursor.
  int cursor_row() const { return screen.current.top + screen.current.row; }
  int cursor_col() const { return screen.current.left + screen.current.col; }
};

// Compares the text of the four window rows over all 80 columns, blanks included, so anything
// drawn beside the window fails as well. Colours are left to the callers.
void expect_window(const session& s, const std::string& inner0,
                   const std::string& inner1, const char* description) {
  EXPECT_EQ(row_text(s.screen, 12), top_row) << description;
  EXPECT_EQ(row_text(s.screen, 13), window_row(inner0)) << description;
  EXPECT_EQ(row_text(s.screen, 14), window_row(inner1)) << description;
  EXPECT_EQ(row_text(s.screen, 15), bottom_row) << description;
}

// Used after a start and after a restart alike, so whatever a rejection leaves behind on the
// screen, in the cursor position or in the state shows up here.
void expect_start_screen(const session& s, const char* description) {
  for (int r = 0; r < 25; ++r) {
    if (r >= 12 && r <= 15) {
      continue;
    }
    EXPECT_EQ(row_text(s.screen, r), std::string(80, ' '))
        << description << " row " << r;
    EXPECT_EQ(row_attrs(s.screen, r), "80:07") << description << " row " << r;
  }
  expect_window(s, prompt1, prompt2, description);
  EXPECT_EQ(row_attrs(s.screen, 12), "3:07 40:0C 37:07") << description;
  // The runs add up to the row: 3 + 1 + 38 + 1 + 37 = 80. The frame cells have attribute 0C and
  // the 38 inner cells 30.
  EXPECT_EQ(row_attrs(s.screen, 13), "3:07 1:0C 38:30 1:0C 37:07")
      << description;
  EXPECT_EQ(row_attrs(s.screen, 14), "3:07 1:0C 38:30 1:0C 37:07")
      << description;
  EXPECT_EQ(row_attrs(s.screen, 15), "3:07 40:0C 37:07") << description;
  EXPECT_EQ(s.cursor_row(), 14) << description;
  // The first cell of the empty field, directly after the 28 characters of prompt2: 4 + 28 = 32.
  EXPECT_EQ(s.cursor_col(), 32) << description;
  EXPECT_EQ(s.d.now, dialogue_state::reading) << description;
}

}  // namespace

TEST(EntryDialogue, window_after_start) {
  session s;
  expect_start_screen(s, "start");
}

TEST(EntryDialogue, rejections_show_the_texts_wrapped_and_scrolled) {
  // The message runs on from the typed text after one blank, wraps at 38 cells and scrolls the two
  // inner rows. For "tovrin", 28 + 6 + 1 = 35 cells are taken, so "Нев" still fits and the other
  // 37 characters go to the next row, with the cursor at 4 + 37 = 41. For "tovrinab" only one
  // letter fits, and the last full stop scrolls the window a second time.
  static const struct {
    const char* description;
    std::string typed;
    int end_key;
    std::string inner0, inner1;
    int cursor_col;  // screen column; the cursor row is 14
  } rows[] = {
      {"9 characters", "abcdefghi", key_enter,
       "Неверный признак! Нажмите любую клавиш", "у.", 6},
      {"12 characters (field scrolled)", "abcdefghijkl", key_enter,
       "Неверный признак! Нажмите любую клавиш", "у.", 6},
      {"9 Cyrillic letters", "абвгдежзи", key_enter,
       "Неверный признак! Нажмите любую клавиш", "у.", 6},
      {"tovrin", "tovrin", key_enter, " (не более 8-ми симв.лат.). tovrin Нев",
       "ерный признак! Нажмите любую клавишу.", 41},
      {"tovrin and two more", "tovrinab", key_enter,
       "еверный признак! Нажмите любую клавишу", ".", 5},
      {"ampersand", "a&b", key_enter, " (не более 8-ми симв.лат.). a&b Неверн",
       "ый признак! Нажмите любую клавишу.", 38},
      {"Esc on an empty line", "", key_escape,
       " (не более 8-ми симв.лат.).  Неверный ",
       "признак! Нажмите любую клавишу.", 35},
      {"Ctrl-Z on an empty line", "", key_ctrl_z,
       " (не более 8-ми симв.лат.).  Неверный ",
       "признак! Нажмите любую клавишу.", 35},
      {"Esc after typing", "xyz", key_escape,
       " (не более 8-ми симв.лат.). xyz Неверн",
       "ый признак! Нажмите любую клавишу.", 38},
      {"Esc with the cursor moved back", "xyz", key_escape,
       " (не более 8-ми симв.лат.). xyz Неверн",
       "ый признак! Нажмите любую клавишу.", 38},
      {"colon", "a:b", key_enter, " (не более 8-ми симв.лат.). a:b Неверн",
       "ый признак! Нажмите любую клавишу.", 38},
  };
  for (const auto& row : rows) {
    session s;
    s.type(row.typed);
    // The description itself selects this row's extra keys, so rewording it would drop them. The
    // expected text equals that of plain "xyz": the message starts after the line's end, not at
    // the cursor.
    if (std::string{row.description}.find("moved back") != std::string::npos) {
      s.keys({key_home, key_right});
    }
    s.keys({row.end_key});
    expect_window(s, row.inner0, row.inner1, row.description);
    EXPECT_EQ(s.cursor_row(), 14) << row.description;
    EXPECT_EQ(s.cursor_col(), row.cursor_col) << row.description;
    EXPECT_EQ(s.d.now, dialogue_state::rejected) << row.description;
    EXPECT_FALSE(exists("tovri.bat")) << row.description;
    // Any key but Ctrl-Z starts the dialogue again.
    s.keys({'q'});
    expect_start_screen(s, row.description);
    // The key that restarts is used up: 'q' must not become the first character of the new line.
    EXPECT_EQ(s.d.line.len, 0) << row.description;
  }
}

TEST(EntryDialogue, keys_that_restart_after_a_rejection) {
  // The braces turn each element into an int, because the list needs a single element type.
  for (const int key : {int{key_enter}, int{key_escape}, int{key_other},
                        int{key_left}, int{' '}}) {
    session s;
    // Escape on an empty line gives the rejection; the second key then restarts, even when it is
    // Escape again.
    s.keys({key_escape, key});
    expect_start_screen(s, "restart");
  }
}

TEST(EntryDialogue, ctrl_z_after_a_rejection_ends_without_a_batch) {
  session s;
  // Nine characters are one over the limit of 8, so Enter rejects the line and Ctrl-Z arrives in
  // the rejected state. On an empty line being read, the same key would give a rejection instead.
  s.type("abcdefghi");
  s.keys({key_enter, key_ctrl_z});
  EXPECT_EQ(s.d.now, dialogue_state::ended);
  EXPECT_FALSE(exists("tovri.bat"));
}

TEST(EntryDialogue, second_try_after_a_rejection_is_accepted) {
  session s;
  s.type("tovrin");
  // 'x' only dismisses the rejection. If it were also typed, the work sheet below would be
  // xTOVRIN.cal.
  s.keys({key_enter, 'x'});
  // The same word in capitals is accepted, so the check for it depends on letter case.
  s.type("TOVRIN");
  s.keys({key_enter});
  EXPECT_EQ(s.d.now, dialogue_state::accepted);
  EXPECT_EQ(s.d.batch.work_sheet, "TOVRIN.cal");
  EXPECT_TRUE(exists("tovri.bat"));
}

TEST(EntryDialogue, field_scrolls_sideways_with_the_cursor) {
  // The cursor needs a cell of its own, so 9 characters fill the field and a 10th pushes out the
  // first. With 11 characters, Home and ten times Right put the cursor on 'k' (index 10), and the
  // field shows indexes 1 to 10. Two Backspaces from the end of 11 characters leave 9, and the
  // field is back at its start.
  static const struct {
    const char* description;
    std::vector<int> keys;
    std::string field;  // the 10 cells of row 14 from column 32
    int cursor_col;
  } rows[] = {
      {"9 characters fit with the cursor after them", {}, "abcdefghi ", 41},
      {"10th character pushes the field", {'j'}, "bcdefghij ", 41},
      {"Home shows the start", {'j', 'k', 'l', key_home}, "abcdefghij", 32},
      {"Right inside the field",
       {'j', 'k', key_home, key_right},
       "abcdefghij",
       33},
      {"Right past the field's end",
       {'j', 'k', key_home, key_right, key_right, key_right, key_right,
        key_right, key_right, key_right, key_right, key_right, key_right},
       "bcdefghijk",
       41},
      {"End after Home", {'j', 'k', key_home, key_end}, "cdefghijk ", 41},
      {"Backspace at the end pulls the field back",
       {'j', 'k', key_backspace, key_backspace},
       "abcdefghi ",
       41},
      {"Delete in the middle", {key_home, key_delete}, "bcdefghi  ", 32},
  };
  for (const auto& row : rows) {
    session s;
    // Every row starts from these nine characters with the cursor in the last cell, column 41; its
    // own keys come on top.
    s.type("abcdefghi");
    s.keys(row.keys);
    // Row 14 is "   │" + prompt2 (28 characters) + the field + "│".
    const std::string row14 = row_text(s.screen, 14);
    EXPECT_EQ(row14, window_row(prompt2 + row.field)) << row.description;
    EXPECT_EQ(s.cursor_row(), 14) << row.description;
    EXPECT_EQ(s.cursor_col(), row.cursor_col) << row.description;
  }
}

TEST(EntryDialogue, typed_letters_are_shown) {
  session s;
  // Eight letters take eight cells, although six of them have two bytes in UTF-8, so the cursor
  // ends in column 32 + 8 = 40.
  s.type("Иванов_1");
  expect_window(s, prompt1, prompt2 + "Иванов_1", "Cyrillic tag");
  EXPECT_EQ(s.cursor_col(), 40);
}

TEST(EntryDialogue, accepted_tags_and_their_batches) {
  // The fixed lines are padded with blanks to 24 characters before the CR LF: 9 + 15 here and in
  // l2, and 24 blanks in l5.
  const std::string l1 = "@ECHO OFF" + std::string(15, ' ') + "\r\n";
  const std::string l2 = "del *.csv" + std::string(15, ' ') + "\r\n";
  const std::string l5 = std::string(24, ' ') + "\r\n";
  static const struct {
    const char* description;
    std::string typed;
    int end_key;
    std::string existing;  // a file in the directory, or ""
    // Held in CP866 bytes, as the batch gets it, with the letters as typed even if the file found
    // has another case.
    std::string work_sheet;
    // True if the work sheet exists already: the batch then only calls sc4, without copying
    // tovrin.cll to it first.
    bool form_a;
  } rows[] = {
      {"8 characters, no work sheet", "Sheet_01", key_enter, "", "Sheet_01.cal",
       false},
      {"8 characters, work sheet in another letter case", "Sheet_01", key_enter,
       "SHEET_01.CAL", "Sheet_01.cal", true},
      {"ended by Ctrl-Z", "abc", key_ctrl_z, "abc.cal", "abc.cal", true},
      {"empty tag", "", key_enter, "", ".cal", false},
      {"tovrin later in the tag", "xtovrin", key_enter, "", "xtovrin.cal",
       false},
      {"blanks kept", " a b ", key_enter, "", " a b .cal", false},
      {"8 Cyrillic letters", "Иванов_1", key_enter, "",
       "\x88\xa2\xa0\xad\xae\xa2_1.cal", false},
      {"an unrelated .cal file", "ab", key_enter, "abc.cal", "ab.cal", false},
  };
  for (const auto& row : rows) {
    session s;
    if (!row.existing.empty()) {
      // Created after the dialogue has started, so form A also shows that the directory is looked
      // up later than the start.
      write_file(row.existing, "sheet");
    }
    s.type(row.typed);
    s.keys({row.end_key});
    EXPECT_EQ(s.d.now, dialogue_state::accepted) << row.description;
    EXPECT_EQ(s.d.batch.work_sheet, row.work_sheet) << row.description;
    const std::string& w = row.work_sheet;
    const std::string expected =
        row.form_a ? l1 + l2 + "call sc4 " + w + "\r\n" + l5
                   : l1 + l2 + "copy tovrin.cll " + w + "\r\n" + "call sc4 " +
                         w + "\r\n" + l5;
    EXPECT_EQ(read_file("tovri.bat"), expected) << row.description;
    // The entry window is cleared; its frame and colour stay.
    expect_window(s, "", "", row.description);
    EXPECT_EQ(row_attrs(s.screen, 13), "3:07 1:0C 38:30 1:0C 37:07")
        << row.description;
    EXPECT_EQ(row_attrs(s.screen, 14), "3:07 1:0C 38:30 1:0C 37:07")
        << row.description;
    // The cursor is back in the first inner cell of the cleared window.
    EXPECT_EQ(s.cursor_row(), 13) << row.description;
    EXPECT_EQ(s.cursor_col(), 4) << row.description;
  }
}

TEST(EntryDialogue, failing_batch_write_leaves_the_dialogue_reading) {
  session s;
  // A directory in the place of the batch, in another letter case, makes the write fail.
  ASSERT_EQ(::mkdir("TOVRI.BAT", 0755), 0);
  s.type("abc");
  // The error passes through dialogue_key to the caller.
  EXPECT_THROW(s.keys({key_enter}), dosfile::io_error);
  // The state may become accepted only once the batch has been written.
  EXPECT_NE(s.d.now, dialogue_state::accepted);
}
