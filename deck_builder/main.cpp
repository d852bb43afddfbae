// deckbuild, the deck builder: the column files of the current directory to
// the engine's input deck "ftn2".
#include <cstdio>
#include <exception>
#include <string>

#include "build_deck.h"

namespace {

void say(const std::string& text) {
  std::fflush(stdout);
  std::fputs(("deckbuild: " + text + "\n").c_str(), stderr);
}

}  // namespace

int main() {
  try {
    const int status = deckbuild::build_deck(stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      say("standard output: write error");
      return deckbuild::exit_failure;
    }
    return status;
  } catch (const deckbuild::fatal_error& e) {
    say(e.what());
    return deckbuild::exit_failure;
  } catch (const std::exception& e) {
    say(std::string{"internal error: "} + e.what());
    return deckbuild::exit_failure;
  }
}
