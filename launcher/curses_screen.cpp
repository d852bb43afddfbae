/*
 * Shows a text_screen of CP866 cells on a terminal through ncurses and turns key presses into
 * CP866 bytes or key codes. The constructor checks the terminal and starts curses; present then
 * draws the cells, and read_key waits for a key, calling present again after a resize. end gives
 * the terminal and the signal handlers back, and afterwards present does nothing.
 */
#include "curses_screen.h"

#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "cp866.h"
#include "line_editor.h"
#include "messages.h"

#ifndef NCURSES_WIDECHAR
// Has to come before curses.h, which declares the wide-character calls depending on it.
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace tovrin {

// Milliseconds ncurses waits after Esc for the rest of a key sequence.
static constexpr int escape_delay = 25;

// Curses colour numbers of the PC colours 0..7.
static constexpr short curses_colour[8] = {
    COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

curses_screen::curses_screen() {
  if (::isatty(STDIN_FILENO) == 0) {
    throw screen_failure{failure{cause::input_not_a_terminal, {}, {}}};
  }
  if (::isatty(STDOUT_FILENO) == 0) {
    throw screen_failure{failure{cause::output_not_a_terminal, {}, {}}};
  }
  // Must precede newterm, since ncurses takes the character encoding from the locale.
  std::setlocale(LC_ALL, "");
  utf8_ = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
  // Read before newterm, which installs handlers of its own; end puts these back.
  for (int k = 0; k < 5; ++k) {
    ::sigaction(handled_signals[k], nullptr, &saved_[k]);
  }
  // Unlike initscr, newterm returns null for an unknown terminal and does not exit the program.
  SCREEN* term = newterm(nullptr, stdout, stdin);
  if (term == nullptr) {
    const char* type = std::getenv("TERM");
    throw screen_failure{
        failure{cause::unknown_terminal_type, type != nullptr ? type : "", {}}};
  }
  term_ = term;
  set_term(term);
  // Ctrl-C now arrives as the character 0x03, not as a signal; character_key relies on this.
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(escape_delay);
  curs_set(1);
  if (has_colors()) {
    start_color();
    // Lets pair 0 stand for the terminal's own colours, as attributes expects.
    use_default_colors();
    colour_ = true;
    bright_colours_ = COLORS >= 16;
  }
  if (!fits()) {
    const failure small{cause::terminal_too_small, {}, {}, LINES, COLS};
    // A constructor that throws gets no destructor call, so curses is ended here. The size was
    // copied into the failure beforehand.
    end();
    throw screen_failure{small};
  }
}

curses_screen::~curses_screen() { end(); }

void curses_screen::end() {
  // Makes a second call harmless, such as the destructor's after an explicit end.
  if (term_ == nullptr) {
    return;
  }
  endwin();
  delscreen(static_cast<SCREEN*>(term_));
  term_ = nullptr;
  // ncurses' handlers go: what runs after this gets the signals as usual.
  for (int k = 0; k < 5; ++k) {
    ::sigaction(handled_signals[k], &saved_[k], nullptr);
  }
}

bool curses_screen::fits() const {
  return LINES >= screen_rows && COLS >= screen_cols;
}

// The attribute 0x07 of the whole screen is shown in the terminal's own
// colours; any other one gets a colour pair of its own.  A bright
// foreground on a terminal of 8 colours is shown bold.
int curses_screen::attributes(unsigned char attr, short& pair) {
  // Bits 0-2 are the foreground, bit 3 makes it bright, bits 4-6 are the background and bit 7
  // makes that bright. 0x1E is bright yellow on blue: curses colours 11 on 4 with 16 colours, or 3
  // on 4 in bold with 8.
  pair = 0;
  const bool bright = (attr & 0x08) != 0;
  if (!colour_) {
    int a = A_NORMAL;
    if ((attr & 0x70) != 0) {
      a |= A_REVERSE;
    }
    if (bright) {
      a |= A_BOLD;
    }
    return attr == screen_attr ? A_NORMAL : a;
  }
  if (attr == screen_attr) {
    return A_NORMAL;
  }
  // Pairs are made on first use, and 0 in pair_of_ means none yet. Once the terminal's pairs run
  // out, further attributes keep pair 0 and so appear in the default colours.
  if (pair_of_[attr] == 0 && pairs_used_ + 1 < COLOR_PAIRS) {
    short fg = curses_colour[attr & 0x07];
    short bg = curses_colour[(attr >> 4) & 0x07];
    if (bright_colours_) {
      fg = static_cast<short>(fg + (bright ? 8 : 0));
      bg = static_cast<short>(bg + ((attr & 0x80) != 0 ? 8 : 0));
    }
    ++pairs_used_;
    init_pair(pairs_used_, fg, bg);
    pair_of_[attr] = pairs_used_;
  }
  pair = pair_of_[attr];
  return bright && !bright_colours_ ? A_BOLD : A_NORMAL;
}

// Where the terminal cannot show a character, the box characters of the
// frame become curses' own line-drawing characters and anything else '?'.
static const cchar_t* line_drawing(unsigned char ch) {
  switch (ch) {
    case 0xDA:
      return WACS_ULCORNER;
    case 0xBF:
      return WACS_URCORNER;
    case 0xC0:
      return WACS_LLCORNER;
    case 0xD9:
      return WACS_LRCORNER;
    case 0xC4:
      return WACS_HLINE;
    case 0xB3:
      return WACS_VLINE;
    default:
      return nullptr;
  }
}

static bool showable(wchar_t wc) {
  char buf[MB_LEN_MAX];
  // A fresh state for each test keeps earlier conversions from affecting the result.
  std::mbstate_t state{};
  return std::wcrtomb(buf, wc, &state) != static_cast<std::size_t>(-1);
}

void curses_screen::show_cell(int row, int col, cell c) {
  short pair = 0;
  const int attrs = attributes(c.attr, pair);
  wchar_t wc[2] = {L'?', L'\0'};
  const char32_t cp = dosfile::cp866_code_point(c.ch);
  // Control codes stay '?', because curses would act on them or spread them over several cells.
  if (cp >= 0x20 && cp != 0x7F) {
    wc[0] = static_cast<wchar_t>(cp);
  }
  if (!utf8_ && cp >= 0x80) {
    if (const cchar_t* line = line_drawing(c.ch)) {
      wchar_t got[CCHARW_MAX + 1] = {};
      attr_t line_attrs = 0;
      short line_pair = 0;
      // The ready-made line character is taken apart and rebuilt, so that it keeps its alternate
      // character set attribute but gets the colours of this cell.
      getcchar(line, got, &line_attrs, &line_pair, nullptr);
      cchar_t out;
      setcchar(&out, got, line_attrs | static_cast<attr_t>(attrs), pair,
               nullptr);
      mvadd_wch(row, col, &out);
      return;
    }
    if (!showable(wc[0])) {
      wc[0] = L'?';
    }
  }
  cchar_t out;
  setcchar(&out, wc, static_cast<attr_t>(attrs), pair, nullptr);
  mvadd_wch(row, col, &out);
}

void curses_screen::present(const text_screen& screen) {
  if (term_ == nullptr) {
    return;
  }
  if (!fits()) {
    erase();
    mvaddnstr(0, 0, enlarge_request().c_str(), COLS);
    refresh();
    return;
  }
  for (int r = 0; r < screen_rows; ++r) {
    for (int c = 0; c < screen_cols; ++c) {
      show_cell(r, c, screen.cells[r][c]);
    }
  }
  const text_window& w = screen.current;
  // Done after the cells, because each write moves the cursor.
  move(w.top + w.row, w.left + w.col);
  refresh();
}

// Kept apart from character_key because key codes and characters share one number range; the
// result of get_wch tells which is meant.
static int function_key(wint_t key) {
  switch (key) {
    case KEY_ENTER:
      return key_enter;
    case KEY_LEFT:
      return key_left;
    case KEY_RIGHT:
      return key_right;
    case KEY_HOME:
      return key_home;
    case KEY_END:
      return key_end;
    case KEY_BACKSPACE:
      return key_backspace;
    case KEY_DC:
      return key_delete;
    default:
      return key_other;
  }
}

static int character_key(wint_t ch) {
  switch (ch) {
    case 0x1B:
      return key_escape;
    case 0x1A:
      return key_ctrl_z;
    case '\r':
    case '\n':
      return key_enter;
    case 0x08:
    case 0x7F:
      return key_backspace;
    case 0x03:
      return key_interrupt;
    default:
      break;
  }
  if (ch < 0x20) {
    return key_other;
  }
  unsigned char byte = 0;
  // Characters without a CP866 byte become key_other; the Cyrillic capital A, U+0410, gives 0x80.
  if (!dosfile::cp866_byte(static_cast<char32_t>(ch), byte)) {
    return key_other;
  }
  return byte;
}

int curses_screen::read_key(const text_screen& screen) {
  for (;;) {
    wint_t ch = 0;
    // Cleared so that an old EINTR cannot turn a lasting input failure into an endless loop.
    errno = 0;
    const int got = get_wch(&ch);
    if (got == ERR) {
      if (errno == EINTR) {
        continue;
      }
      return key_hangup;
    }
    if (got == KEY_CODE_YES && ch == KEY_RESIZE) {
      present(screen);
      continue;
    }
    const int key = got == KEY_CODE_YES ? function_key(ch) : character_key(ch);
    // While the terminal is too small, keys are dropped, so nothing is typed unseen; the interrupt
    // key still gets through.
    if (key == key_interrupt || fits()) {
      return key;
    }
  }
}

}  // namespace tovrin
