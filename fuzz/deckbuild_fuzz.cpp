// libFuzzer target: the column-file reading of deckbuild.
//
// The input is cut at each byte 0x1E into at most five files, in this order:
// KVN.csV, KVY.csV, kv01.csv, kv02.csv, kv03.csv; a file with no part does
// not exist (an empty part is an empty file).  The deck builder runs on them
// in a scratch directory.  Whatever the outcome, "ftn2" must hold only whole
// lines of 80 or 60 characters, each ending CR LF; after a normal end it
// must start with an 80-column parameter line and end with the index line;
// after a fatal error there must be none.
//
// The target works in a directory of its own (it changes into it on the
// first input), so give the corpus and -artifact_prefix as absolute paths.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "build_deck.h"
#include "deck_lines.h"
#include "fuzz_files.h"

namespace {

constexpr char part_separator = '\x1e';
constexpr const char* file_names[] = {"KVN.csV", "KVY.csV", "kv01.csv",
                                      "kv02.csv", "kv03.csv"};

std::string scratch;
bool ready = false;

void remove_scratch() {
  for (const char* name : file_names) {
    ::unlink(name);
  }
  ::unlink("ftn2");
  if (::chdir("/") == 0) {
    ::rmdir(scratch.c_str());
  }
}

void set_up() {
  const char* tmp = std::getenv("TMPDIR");
  std::string path =
      std::string{tmp != nullptr ? tmp : "/tmp"} + "/deckbuild-fuzz-XXXXXX";
  if (::mkdtemp(path.data()) == nullptr || ::chdir(path.c_str()) != 0) {
    std::perror("deckbuild_fuzz: scratch directory");
    std::abort();
  }
  scratch = path;
  ready = true;
  std::atexit(remove_scratch);
}

// Checks the shape of the deck; traps when it is broken.
void check_deck(const std::string& deck, bool complete) {
  std::size_t at = 0;
  std::size_t lines = 0;
  std::string_view first;
  std::string_view last;
  while (at < deck.size()) {
    const std::size_t lf = deck.find('\n', at);
    if (lf == std::string::npos || lf == at || deck[lf - 1] != '\r') {
      __builtin_trap();
    }
    const std::string_view line{deck.data() + at, lf - 1 - at};
    if (line.size() != deckbuild::line_width &&
        line.size() != deckbuild::name_width) {
      __builtin_trap();
    }
    if (lines == 0) {
      first = line;
    }
    last = line;
    ++lines;
    at = lf + 1;
  }
  if (!complete) {
    return;
  }
  if (lines < 3 || first.size() != deckbuild::line_width ||
      last != deckbuild::index_line()) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (!ready) {
    set_up();
  }
  for (const char* name : file_names) {
    ::unlink(name);
  }
  ::unlink("ftn2");

  std::string_view input{reinterpret_cast<const char*>(data), size};
  for (const char* name : file_names) {
    const std::size_t cut = input.find(part_separator);
    fuzz_files::write_file(name, input.substr(0, cut));
    if (cut == std::string_view::npos) {
      break;
    }
    input.remove_prefix(cut + 1);
  }

  const deckbuild::result r = deckbuild::build_deck_in(".");
  if (r.fatal && ::access("ftn2", F_OK) == 0) {
    __builtin_trap();  // a fatal error publishes no deck
  }
  check_deck(fuzz_files::read_file("ftn2"), r.status == deckbuild::exit_normal);
  return 0;
}
