// kerun2, the modelling engine: reads "ftn2", writes "ftn6" and "ftn3".
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "dos_file.h"
#include "engine_error.h"
#include "run_sequence.h"

namespace {

void say(const std::string& text) {
  std::fputs(("kerun2: " + text + "\n").c_str(), stderr);
}

}  // namespace

int main() {
  // The tables of one run, zero at the start.
  static kerun2::shared_data data{};
  static kerun2::engine_files files;
  try {
    const int status = kerun2::run_sequence(data, files);
    if (status == kerun2::exit_no_model) {
      say(std::string{"no model built: "} +
          (data.deck_error_cause != nullptr ? data.deck_error_cause
                                            : "the deck cannot be processed"));
    }
    return status;
  } catch (const kerun2::fatal_error& e) {
    files.close_quietly();
    say(e.what());
    return e.status();
  } catch (const dosfile::io_error& e) {
    files.close_quietly();
    say(e.what());
    return kerun2::exit_io_error;
  } catch (const std::exception& e) {
    files.close_quietly();
    say(std::string{"internal error: "} + e.what());
    return kerun2::exit_io_error;
  }
}
