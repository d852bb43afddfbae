// The entry dialogue: the framed entry window, the prompt, the tag read with
// the line editor, its check, the run batch for an accepted tag and the
// rejection texts with the retry.  It works on a text_screen and is driven
// one key at a time, so it runs the same with a terminal or in a test.
#ifndef LAUNCHER_ENTRY_DIALOGUE_H
#define LAUNCHER_ENTRY_DIALOGUE_H

#include <string_view>

#include "line_editor.h"
#include "run_batch.h"
#include "text_screen.h"

namespace tovrin {

// The system's texts, as CP866 bytes.
// " Вход в ZOZU "
inline constexpr std::string_view entry_title{" \x82\xe5\xae\xa4 \xa2 ZOZU "};
// " Введите свой признак ! " LF " (не более 8-ми симв.лат.). "
inline constexpr std::string_view entry_prompt{
    " \x82\xa2\xa5\xa4\xa8\xe2\xa5 \xe1\xa2\xae\xa9 "
    "\xaf\xe0\xa8\xa7\xad\xa0\xaa ! \n"
    " (\xad\xa5 \xa1\xae\xab\xa5\xa5 8-\xac\xa8 "
    "\xe1\xa8\xac\xa2.\xab\xa0\xe2.). "};
// " Неверный признак!"
inline constexpr std::string_view rejected_text{
    " \x8d\xa5\xa2\xa5\xe0\xad\xeb\xa9 \xaf\xe0\xa8\xa7\xad\xa0\xaa!"};
// " Нажмите любую клавишу."
inline constexpr std::string_view press_key_text{
    " \x8d\xa0\xa6\xac\xa8\xe2\xa5 \xab\xee\xa1\xe3\xee "
    "\xaa\xab\xa0\xa2\xa8\xe8\xe3."};

// The entry window: number 2 at row 12, column 3, 4 rows by 40 columns,
// black on cyan inside, light red on black frame.
inline constexpr int entry_number = 2;
inline constexpr int entry_top = 12;
inline constexpr int entry_left = 3;
inline constexpr int entry_height = 4;
inline constexpr int entry_width = 40;
inline constexpr unsigned char entry_text_attr = 0x30;
inline constexpr unsigned char entry_frame_attr = 0x0C;

enum class dialogue_state {
  reading,   // the tag is being typed
  rejected,  // the rejection texts are shown; waiting for a key
  accepted,  // the batch is written, the entry window cleared
  ended,     // Ctrl-Z after a rejection: end without a batch
};

// The typed line is shown in a field from the cursor position where reading
// began to the right edge of that row; when the line is longer than the
// field, it scrolls sideways so that the cursor stays inside.
struct entry_dialogue {
  dialogue_state now{dialogue_state::reading};
  line_buffer line;
  int cursor{0};
  int first{0};  // index of the first character shown in the field
  int field_row{0};
  int field_col{0};
  run_batch batch;  // set on acceptance
};

// Starts a pass of the dialogue: a line feed and a clear of the current
// window, the entry window, the prompt, and an empty line to read.
void start_dialogue(entry_dialogue& d, text_screen& screen);

// Hands one key (a key_code or a CP866 byte) to the dialogue.  On acceptance
// it writes the run batch, which throws dosfile::io_error when that fails.
void dialogue_key(entry_dialogue& d, text_screen& screen, int key);

}  // namespace tovrin

#endif
