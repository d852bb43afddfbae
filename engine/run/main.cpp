// kerun2, the modelling engine: reads "ftn2", writes "ftn6" and "ftn3".
#include <cstdio>
#include <cstring>

#include "engine_main.h"
#include "package_version.h"

int main(int argc, char** argv) {
  // The engine takes no arguments; --version alone is answered before the
  // run, which otherwise goes as it always has.
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0)
    return std::puts("kerun2 " PACKAGE_VERSION) < 0 || std::fflush(stdout) != 0;
  return kerun2::engine_main(kerun2::run_options{});
}
