#include "launcher.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "batch_executor.h"
#include "curses_screen.h"
#include "entry_dialogue.h"
#include "messages.h"

namespace tovrin {

int run_launcher() {
  // A write beyond the file size limit then fails and is reported, instead
  // of ending the launcher by a signal.
  ::signal(SIGXFSZ, SIG_IGN);

  curses_screen terminal;
  text_screen screen;
  entry_dialogue dialogue;
  start_dialogue(dialogue, screen);
  while (dialogue.now == dialogue_state::reading ||
         dialogue.now == dialogue_state::rejected) {
    terminal.present(screen);
    const int key = terminal.read_key(screen);
    if (key == key_interrupt) {
      return status_interrupted;
    }
    if (key == key_hangup) {
      terminal.end();
      std::fprintf(stderr, "%s\n",
                   message(failure{cause::terminal_closed, {}, {}}).c_str());
      return status_failure;
    }
    dialogue_key(dialogue, screen, key);
  }
  if (dialogue.now == dialogue_state::ended) {
    return 0;
  }

  // The current window is cleared before the command starts.
  clear_window(screen);
  terminal.present(screen);
  terminal.end();
  const char* comspec = std::getenv("COMSPEC");
  if (comspec != nullptr && *comspec != '\0') {
    run_command(comspec, batch_command);
  } else {
    carry_out_batch(dialogue.batch, std::cerr);
  }
  return 0;
}

}  // namespace tovrin
