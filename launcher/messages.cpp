/*
 * Words each failure as a single line of text, chosen by its cause, and reads only the fields of
 * the failure that this cause uses.
 */
#include "messages.h"

#include "cp866.h"
#include "text_screen.h"

namespace tovrin {

static std::string screen_size() {
  // Built from the screen constants, so the text follows them: now "25 rows and 80 columns".
  return std::to_string(screen_rows) + " rows and " +
         std::to_string(screen_cols) + " columns";
}

std::string message(const failure& f) {
  std::string text = "tovrin: ";
  switch (f.cause) {
    case cause::input_not_a_terminal:
      return text + "standard input is not a terminal";
    case cause::output_not_a_terminal:
      return text + "standard output is not a terminal";
    case cause::unknown_terminal_type:
      return text + "cannot use the terminal type \"" + f.subject + "\"";
    case cause::terminal_too_small:
      return text + "the terminal has " + std::to_string(f.rows) +
             " rows and " + std::to_string(f.cols) +
             " columns; the launcher needs at least " + screen_size();
    case cause::terminal_closed:
      return text + "the terminal has closed";
    case cause::batch_not_written:
      // The file name is made of CP866 bytes and needs converting; the terminal type and the
      // interpreter's name are inserted as they are.
      return text + dosfile::cp866_to_utf8(f.subject) + ": " + f.detail;
    case cause::interpreter_not_started:
      return text + "cannot start the command interpreter " + f.subject + ": " +
             f.detail;
    case cause::step_failed:
      return text + dosfile::cp866_to_utf8(f.subject) + ": " + f.detail;
  }
  // Each case returns, so only a value outside the enumeration gets here.
  return text + f.detail;
}

std::string enlarge_request() {
  return "The terminal is too small: enlarge it to " +
         std::to_string(screen_cols) + " columns and " +
         std::to_string(screen_rows) + " rows.";
}

}  // namespace tovrin
