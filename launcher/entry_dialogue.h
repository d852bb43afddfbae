// The entry dialogue: the framed entry window, the prompt, the tag read with
// the line editor, its check, the run batch for an accepted tag and the
// rejection texts with the retry.  It works on a text_screen and is driven
// one key at a time, so it runs the same with a terminal or in a test.
#ifndef LAUNCHER_ENTRY_DIALOGUE_H
#define LAUNCHER_ENTRY_DIALOGUE_H

#include <string_view>

#include "cp866.h"
#include "line_editor.h"
#include "run_batch.h"
#include "text_screen.h"

namespace tovrin {

using dosfile::operator""_cp866;

// The system's texts, as CP866 bytes.
inline constexpr std::string_view entry_title = " Вход в ZOZU "_cp866;
inline constexpr std::string_view entry_prompt =
    " Введите свой признак ! \n (не более 8-ми симв.лат.). "_cp866;
inline constexpr std::string_view rejected_text = " Неверный признак!"_cp866;
inline constexpr std::string_view press_key_text =
    " Нажмите любую клавишу."_cp866;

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
