/*
 * Runs the entry window as a state machine fed one key at a time. start_dialogue draws the window
 * and records where the input field begins; dialogue_key then edits the line until it ends and
 * moves on to acceptance or rejection. After a rejection, Ctrl-Z ends the dialogue and any other
 * key starts a new pass. start_dialogue has to run first, because it sets the state and the field
 * position that show_field relies on.
 */
#include "entry_dialogue.h"

#include <string>

#include "dos_file.h"
#include "tag_check.h"

namespace tovrin {

// Shows the line in its field and puts the cursor where the editor has it.
static void show_field(entry_dialogue& d, text_screen& screen) {
  int width = screen.current.cols - d.field_col;
  if (width < 1) {
    width = 1;
  }
  // Fill the field as far as the line allows, then keep the cursor inside.
  int most = d.line.len - (width - 1);
  if (most < 0) {
    most = 0;
  }
  // Pulls the view back after deletions, so that at most one blank cell, the one for the cursor,
  // follows a line that has been scrolled.
  if (d.first > most) {
    d.first = most;
  }
  if (d.cursor < d.first) {
    d.first = d.cursor;
  }
  // With a field of 10 cells, a cursor at 12 makes first 3, which puts the cursor in the last
  // cell, offset 9.
  if (d.cursor > d.first + width - 1) {
    d.first = d.cursor - width + 1;
  }
  // Starting from blanks wipes the cells of characters deleted since the last call.
  std::string shown(static_cast<std::size_t>(width), ' ');
  for (int k = 0; k < width && d.first + k < d.line.len; ++k) {
    shown[static_cast<std::size_t>(k)] = d.line.bytes[d.first + k];
  }
  put_at(screen, d.field_row, d.field_col, shown);
  move_cursor(screen, d.field_row, d.field_col + d.cursor - d.first);
}

void start_dialogue(entry_dialogue& d, text_screen& screen) {
  write_text(screen, "\n");
  clear_window(screen);
  create_framed_window(screen, entry_number, entry_text_attr, entry_frame_attr,
                       entry_title, entry_top, entry_left, entry_height,
                       entry_width);
  write_text(screen, entry_prompt);
  d.now = dialogue_state::reading;
  d.line.len = 0;
  d.cursor = 0;
  d.first = 0;
  // The prompt leaves the cursor where the field starts, so this has to follow write_text.
  d.field_row = screen.current.row;
  d.field_col = screen.current.col;
  show_field(d, screen);
}

static void accept(entry_dialogue& d, text_screen& screen) {
  d.batch.work_sheet = work_sheet_name(d.line.text());
  // Looked up before the batch is written, because batch_steps decides on the copy line from it.
  d.batch.sheet_exists = dosfile::can_open(d.batch.work_sheet);
  // If this throws, the state is still reading and the window has not been cleared.
  write_batch(d.batch);
  clear_window(screen);
  d.now = dialogue_state::accepted;
}

static void reject(entry_dialogue& d, text_screen& screen) {
  write_text(screen, rejected_text);
  write_text(screen, press_key_text);
  d.now = dialogue_state::rejected;
}

void dialogue_key(entry_dialogue& d, text_screen& screen, int key) {
  switch (d.now) {
    case dialogue_state::reading: {
      const edit_status status = edit_line(d.line, d.cursor, key);
      if (status == edit_status::editing) {
        show_field(d, screen);
        return;
      }
      // The line has ended: the cursor goes after its last character, and
      // any text that follows is written from there.
      d.cursor = d.line.len;
      show_field(d, screen);
      if (status == edit_status::entered &&
          check_tag(d.line.text()) == tag_verdict::accepted) {
        accept(d, screen);
      } else {
        reject(d, screen);
      }
      return;
    }
    case dialogue_state::rejected:
      if (key == key_ctrl_z) {
        d.now = dialogue_state::ended;
        return;
      }
      clear_window(screen);
      start_dialogue(d, screen);
      return;
    case dialogue_state::accepted:
    case dialogue_state::ended:
      return;
  }
}

}  // namespace tovrin
