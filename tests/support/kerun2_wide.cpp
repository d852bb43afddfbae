// kerun2 with the limits of the deck's own fields (N up to 99,999, m+1 up to
// 64, no bound on N*(m+1)) and a thread count from the first argument: the
// engine on decks beyond the package's tables, for the comparisons with the
// reference model and between thread counts.
#include <cstdlib>

#include "engine_main.h"

int main(int argc, char** argv) {
  kerun2::run_options options;
  options.limits = kerun2::deck_field_limits;
  options.threads = argc > 1 ? std::atoi(argv[1]) : 1;
  return kerun2::engine_main(options);
}
