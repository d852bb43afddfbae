// tovrin: the run launcher.
#include <cstdio>
#include <cstring>

#include "batch_executor.h"
#include "curses_screen.h"
#include "dos_file.h"
#include "launcher.h"
#include "messages.h"
#include "package_version.h"

namespace {

void say(const tovrin::failure& f) {
  std::fprintf(stderr, "%s\n", tovrin::message(f).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // The launcher takes no arguments; --version alone is answered before the
  // screen is opened, and the launcher otherwise goes as it always has.
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0)
    return std::puts("tovrin " PACKAGE_VERSION) < 0 || std::fflush(stdout) != 0;
  using tovrin::cause;
  using tovrin::failure;
  try {
    return tovrin::run_launcher();
  } catch (const dosfile::io_error& e) {
    say(failure{cause::batch_not_written, e.file(), e.cause()});
  } catch (const tovrin::start_failure& e) {
    say(failure{cause::interpreter_not_started, e.program(), e.cause()});
  } catch (const tovrin::screen_failure& e) {
    say(e.reason());
  }
  return tovrin::status_failure;
}
