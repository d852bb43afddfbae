// The one error shape of the engine: a message for standard error and the
// exit status.  Deep code throws it; only the program's entry catches it.
#ifndef ENGINE_BASE_ENGINE_ERROR_H
#define ENGINE_BASE_ENGINE_ERROR_H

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

// The fatal errors of kerun2 and their messages, built here only.  A message
// names the place ("ftn2 line 7" or "ftn2 line 7, columns 13-18"), then the
// cause.

// A line of a file that ends before a statement has all its values:
// "ftn2 line 4: end of file".
fatal_error end_of_file_error(const std::string& file, long line);

// A field that cannot be read: `ftn2 line 2, columns 7-12 "12A   ": not a
// number` (the field's bytes quoted by quote_bytes).
fatal_error bad_field_error(const std::string& file, long line,
                            int first_column, int last_column,
                            const std::string& bytes, const std::string& cause);

// A deck count outside what the engine handles: "ftn2 line 1: N (points) =
// 201 is above 200", "... L (terms) = 2 is below 3"; `limit_name`, when
// given, names the limit ("NA+NB = 11 is above N = 10").
fatal_error count_below_error(const std::string& file, long line,
                              const char* count, long long value,
                              long long limit);
fatal_error count_above_error(const std::string& file, long line,
                              const char* count, long long value,
                              long long limit,
                              const char* limit_name = nullptr);

// An option outside its values: "ftn2 line 8, columns 13-14: criterion
// im(7) = 9 is not one of 1..8".
fatal_error option_error(const std::string& file, long line, int first_column,
                         int last_column, const char* option, int value,
                         int lowest, int highest);

// A value that cannot be rounded to single precision (exit_fp_overflow).
fatal_error fp_overflow_error(double value);

// A choice of instruction set that cannot be made: `KERUN2_ISA="avx9":
// unknown instruction set (choices: portable, sse2, avx2)`; `value` quoted
// by quote_bytes.
fatal_error isa_error(const std::string& value, const std::string& cause,
                      const std::string& choices);

// A failed write to a standard stream: "standard output: broken pipe".
fatal_error stream_error(const char* stream, int err);

// The message of a failed open, read or write of a file: "ftn2 line 7:
// input/output error", "ftn6: file exists (FTN6)".
std::string io_error_message(const std::string& file, long line,
                             const std::string& cause);

// The message of a run that built no model: "no model built: the output
// variable is constant".
std::string no_model_message(const std::string& cause);

// The message of a fault of the program itself: "internal error: ...".
std::string internal_error_message(const std::string& what);

}  // namespace kerun2

#endif
