// The one error shape of the engine: a message for standard error and the
// exit status.  Deep code throws it; only the program's entry catches it.
#ifndef ENGINE_RUN_ENGINE_ERROR_H
#define ENGINE_RUN_ENGINE_ERROR_H

#include <stdexcept>
#include <string>

namespace kerun2 {

// Exit statuses of the engine.
inline constexpr int exit_io_error = 1;     // fatal input or output error
inline constexpr int exit_no_model = 2;     // deck_error: no model built
inline constexpr int exit_fp_overflow = 3;  // fatal single-precision overflow

class fatal_error : public std::runtime_error {
 public:
  // `message` without the program name, e.g.
  // `ftn2 line 7, columns 13-18 "12A   ": not a number`.
  fatal_error(int status, const std::string& message)
      : std::runtime_error{message}, status_{status} {}
  int status() const { return status_; }

 private:
  int status_;
};

// Quotes field bytes for a message: printable ASCII as it stands, every other
// byte as \xNN, so that binary input cannot garble the terminal.
std::string quote_bytes(const std::string& bytes);

}  // namespace kerun2

#endif
