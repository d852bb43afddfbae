// deckbuild, the deck builder: the column files of the current directory to
// the engine's input deck "ftn2".
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "build_deck.h"
#include "cp866.h"
#include "deck_lines.h"
#include "package_version.h"
#include "temporaries.h"

namespace {

void say(const std::string& text) {
  std::fflush(stdout);
  std::fputs(("deckbuild: " + text + "\n").c_str(), stderr);
}

// The console lines are CP866; a terminal that shows UTF-8 gets them
// converted, a file or a pipe the bytes as they are.
bool utf8_terminal() {
  if (::isatty(STDOUT_FILENO) != 1) {
    return false;
  }
  std::setlocale(LC_ALL, "");
  const char* codeset = ::nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

void show(const std::string& line, bool convert) {
  const std::string text = convert ? dosfile::cp866_to_utf8(line) : line;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputs("\r\n", stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // The deck builder takes no arguments; --version alone is answered before
  // anything else, and the build otherwise goes as it always has.
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0)
    return std::puts("deckbuild " PACKAGE_VERSION) < 0 ||
           std::fflush(stdout) != 0;
  // An interrupt removes the deck being written; a write beyond the file
  // size limit then fails and is reported, instead of ending the program by
  // a signal.
  dosfile::install_cleanup();
  ::signal(SIGXFSZ, SIG_IGN);
  try {
    const deckbuild::result r = deckbuild::build_deck_in(".");
    const bool convert = utf8_terminal();
    for (const std::string& line : r.console) {
      show(line, convert);
    }
    if (r.stopped) {
      show(std::string{deckbuild::stop_text}, false);
    }
    const bool shown = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    if (r.data_error) {
      say(deckbuild::message(*r.data_error));
    }
    if (r.fatal) {
      say(deckbuild::message(*r.fatal));
    }
    if (!shown) {
      say("standard output: write error");
      return deckbuild::exit_failure;
    }
    return r.status;
  } catch (const std::exception& e) {
    say(std::string{"internal error: "} + e.what());
    return deckbuild::exit_failure;
  }
}
