// tovrin: the run launcher.
#include <cstdio>

#include "batch_executor.h"
#include "cp866.h"
#include "curses_screen.h"
#include "dos_file.h"
#include "launcher.h"

int main() {
  try {
    return tovrin::run_launcher();
  } catch (const dosfile::io_error& e) {
    std::fprintf(stderr, "tovrin: %s: %s\n",
                 dosfile::cp866_to_utf8(e.file()).c_str(), e.cause().c_str());
  } catch (const tovrin::start_failure& e) {
    std::fprintf(stderr,
                 "tovrin: cannot start the command interpreter %s: %s\n",
                 e.program().c_str(), e.cause().c_str());
  } catch (const tovrin::screen_failure& e) {
    std::fprintf(stderr, "tovrin: %s\n", e.what());
  }
  return tovrin::status_failure;
}
