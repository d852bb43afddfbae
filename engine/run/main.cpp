// kerun2, the modelling engine: reads "ftn2", writes "ftn6" and "ftn3".
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "dos_file.h"
#include "engine_entry.h"
#include "engine_error.h"
#include "run_sequence.h"

namespace {

void say(const std::string& text) {
  std::fputs(("kerun2: " + text + "\n").c_str(), stderr);
}

}  // namespace

int main() {
  // A file-size limit is a failed write, reported like any other.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    const kerun2::run_result result = kerun2::run_deck_in(".");
    kerun2::write_stop_line();
    if (result.status == kerun2::run_status::no_model) {
      say(kerun2::no_model_message(result.no_model_cause));
      return kerun2::exit_no_model;
    }
    return 0;
  } catch (const kerun2::fatal_error& e) {
    say(e.what());
    return e.status();
  } catch (const dosfile::io_error& e) {
    say(kerun2::io_error_message(e.file(), e.line(), e.cause()));
    return kerun2::exit_io_error;
  } catch (const std::exception& e) {
    say(kerun2::internal_error_message(e.what()));
    return kerun2::exit_io_error;
  }
}
