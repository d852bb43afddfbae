#include "engine_main.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "dos_file.h"
#include "engine_entry.h"
#include "engine_error.h"
#include "isa.h"
#include "run_sequence.h"

namespace kerun2 {

namespace {

void say(const std::string& text) {
  std::fputs(("kerun2: " + text + "\n").c_str(), stderr);
}

}  // namespace

int engine_main(const run_options& options) {
  // A file-size limit is a failed write, reported like any other.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    // With KERUN2_ISA_REPORT set (not empty), the instruction set the run
    // uses is named first, on standard error: for the tests of KERUN2_ISA,
    // which see the same bytes under every choice otherwise.
    const char* report = std::getenv("KERUN2_ISA_REPORT");
    if (report != nullptr && *report != '\0') {
      apply_isa_environment();
      say(std::string{"instruction set "} + isa_name(active_isa()));
    }
    const run_result result = run_deck_in(".", options);
    write_stop_line();
    if (result.status == run_status::no_model) {
      say(no_model_message(result.no_model_cause));
      return exit_no_model;
    }
    return 0;
  } catch (const fatal_error& e) {
    say(e.what());
    return e.status();
  } catch (const dosfile::io_error& e) {
    say(io_error_message(e.file(), e.line(), e.cause()));
    return exit_io_error;
  } catch (const std::exception& e) {
    say(internal_error_message(e.what()));
    return exit_io_error;
  }
}

}  // namespace kerun2
