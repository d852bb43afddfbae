// kerun2 with the limits of the deck's own fields (N up to 99,999, m+1 up to
// 64, no bound on N*(m+1)) and a thread count from the first argument: the
// engine on decks beyond the package's tables, for the comparisons with the
// reference model and between thread counts.  Beyond the package's tables
// the data listing names the columns only, as gmdh fit runs the engine;
// with a second argument "list-data" it lists their values too.
#include <cstdlib>
#include <cstring>

#include "engine_main.h"

int main(int argc, char** argv) {
  kerun2::run_options options;
  options.limits = kerun2::deck_field_limits;
  options.threads = argc > 1 ? std::atoi(argv[1]) : 1;
  options.leave_out_data_beyond_tables =
      !(argc > 2 && std::strcmp(argv[2], "list-data") == 0);
  return kerun2::engine_main(options);
}
