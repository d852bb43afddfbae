/*
 * Builds the engine's error texts and pairs them with exit statuses. The functions ending in
 * _error return a fatal_error for the caller to throw, those ending in _message return plain text,
 * and fatal_fp_overflow throws by itself. Messages about a file start with the words made by
 * place(), and field bytes and the KERUN2_ISA value pass through quote_bytes.
 */
#include "engine_error.h"

#include <cstdio>
#include <string>

#include "dos_file.h"
#include "fl32.h"

namespace kerun2 {

// The quote and the backslash are escaped as well, so a quote among the bytes cannot be taken for
// the closing one: the three bytes a"b come out as "a\x22b".
std::string quote_bytes(const std::string& bytes) {
  std::string out{"\""};
  // Unsigned, so that byte 0xE9 prints as \xE9; a negative char would widen to a negative int and
  // print as FFFFFFE9.
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  out += '"';
  return out;
}

namespace {

// "ftn2 line 7" or "ftn2" (line 0), then ", columns a-b" when given.
std::string place(const std::string& file, long line, int first_column = 0,
                  int last_column = 0) {
  std::string text = file;
  if (line > 0) {
    text += " line " + std::to_string(line);
  }
  // Columns count from 1, so 0 can stand for "no columns given".
  if (first_column > 0) {
    text += ", columns " + std::to_string(first_column) + "-" +
            std::to_string(last_column);
  }
  return text;
}

}  // namespace

fatal_error end_of_file_error(const std::string& file, long line) {
  return {exit_io_error, place(file, line) + ": end of file"};
}

fatal_error bad_field_error(const std::string& file, long line,
                            int first_column, int last_column,
                            const std::string& bytes,
                            const std::string& cause) {
  return {exit_io_error, place(file, line, first_column, last_column) + " " +
                             quote_bytes(bytes) + ": " + cause};
}

fatal_error count_below_error(const std::string& file, long line,
                              const char* count, long long value,
                              long long limit) {
  return {exit_io_error, place(file, line) + ": " + count + " = " +
                             std::to_string(value) + " is below " +
                             std::to_string(limit)};
}

fatal_error count_above_error(const std::string& file, long line,
                              const char* count, long long value,
                              long long limit, const char* limit_name) {
  // The limit is shown bare or after its name: limit 10 gives "is above 10" with a null limit_name
  // and "is above N = 10" with the name N.
  std::string bound = std::to_string(limit);
  if (limit_name != nullptr) {
    bound = std::string{limit_name} + " = " + bound;
  }
  return {exit_io_error, place(file, line) + ": " + count + " = " +
                             std::to_string(value) + " is above " + bound};
}

fatal_error isa_error(const std::string& value, const std::string& cause,
                      const std::string& choices) {
  return {exit_io_error, "KERUN2_ISA=" + quote_bytes(value) + ": " + cause +
                             " (choices: " + choices + ")"};
}

fatal_error option_error(const std::string& file, long line, int first_column,
                         int last_column, const char* option, int value,
                         int lowest, int highest) {
  return {exit_io_error, place(file, line, first_column, last_column) + ": " +
                             option + " = " + std::to_string(value) +
                             " is not one of " + std::to_string(lowest) + ".." +
                             std::to_string(highest)};
}

fatal_error fp_overflow_error(double value) {
  char text[64];
  // 17 significant digits are enough to tell any two doubles apart, so the message identifies the
  // exact value.
  std::snprintf(text, sizeof text, "%.17g", value);
  return {exit_fp_overflow, std::string{"floating-point overflow: "} + text +
                                " cannot be rounded to single precision"};
}

fatal_error stream_error(const char* stream, int err) {
  return {exit_io_error, std::string{stream} + ": " + dosfile::cause_text(err)};
}

std::string io_error_message(const std::string& file, long line,
                             const std::string& cause) {
  return place(file, line) + ": " + cause;
}

std::string no_model_message(const std::string& cause) {
  return "no model built: " + cause;
}

std::string internal_error_message(const std::string& what) {
  return "internal error: " + what;
}

// Throws where its neighbours return the error, so a caller deep in a calculation can use it as a
// plain statement.
void fatal_fp_overflow(double value) { throw fp_overflow_error(value); }

}  // namespace kerun2
