// The two statements of the field notation.  One statement processes one
// line description and one list of values in order: an output statement
// renders the values into whole lines, an input statement reads them from
// lines; the next statement always starts a new line.
#ifndef ENGINE_BASE_FIELD_STATEMENTS_H
#define ENGINE_BASE_FIELD_STATEMENTS_H

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "line_description.h"

namespace kerun2 {

// Where formatted lines go.  put() appends bytes to the current line;
// end_line() ends it (a file adds CR LF).
class line_output {
 public:
  virtual ~line_output() = default;
  virtual void put(std::string_view bytes) = 0;
  virtual void end_line() = 0;
};

// Where lines to be read come from.
class line_input {
 public:
  virtual ~line_input() = default;
  // Next line without its line end; false at the end of the file.
  virtual bool next_line(std::string& line) = 0;
  // Number of the line last returned (1-based).
  virtual long line_number() const = 0;
  // File name for messages.
  virtual const std::string& name() const = 0;
};

// One output statement: values are put in order, then finish() ends it.
class output_statement : private format_walker::hooks {
 public:
  output_statement(line_output& out, const line_description& d);
  void put(int v);
  void put(double v);
  void put(std::string_view text);
  void put(std::span<const int> values);
  void put(std::span<const double> values);
  // Ends the statement: control items up to the next data item or the end,
  // then the current line ends.
  void finish();

 private:
  const field_item& next();
  void field(std::string_view bytes);
  template <class T>
  void put_all(std::span<const T> values);
  void text(std::string_view bytes) override;
  void skip(int columns) override;
  void new_line() override;

  line_output& out_;
  format_walker walker_;
  const line_description& d_;
  int pending_blanks_{0};
};

// A text value cut into pieces of `piece` characters, each one value of the
// list (a 20-character name written by 5A4 is five values of 4).
struct text_pieces {
  std::string_view text;
  int piece;
};

void put_value(output_statement& s, int v);
void put_value(output_statement& s, double v);
void put_value(output_statement& s, std::string_view v);
void put_value(output_statement& s, const char* v);
void put_value(output_statement& s, std::span<const double> v);
void put_value(output_statement& s, std::span<const int> v);
void put_value(output_statement& s, text_pieces v);

// Writes one statement with the values in order.
template <class... Values>
void write_statement(line_output& out, const line_description& d,
                     const Values&... values) {
  output_statement s{out, d};
  (put_value(s, values), ...);
  s.finish();
}

// One input statement.  The first line is read at construction.  Errors
// throw fatal_error naming the file, line, columns and field bytes.
class input_statement : private format_walker::hooks {
 public:
  input_statement(line_input& in, const line_description& d);
  void get(int& v);
  void get(double& v);
  // A text value of length n (n bytes at `text`).
  void get(char* text, int n);
  void finish();

 private:
  const field_item& next();
  // The w columns at the current column; advances.
  std::string_view take(int w);
  [[noreturn]] void bad_field(const std::string& cause);
  void text(std::string_view bytes) override;
  void skip(int columns) override;
  void new_line() override;

  line_input& in_;
  format_walker walker_;
  std::string line_;
  std::string padded_;      // a field that runs past the end of the line
  std::string_view field_;  // the field just taken
  int col_{0};              // 0-based column of the next field
  int field_col_{0};        // 0-based first column of the field just taken
};

// A line_output that collects CR LF lines in a string (for tests and for
// building a line in memory).
class string_output : public line_output {
 public:
  void put(std::string_view bytes) override { text.append(bytes); }
  void end_line() override { text.append("\r\n"); }
  std::string text;
};

// Input lines held in memory, named `name` in messages.
class string_input : public line_input {
 public:
  explicit string_input(std::vector<std::string> lines,
                        std::string name = "ftn2")
      : lines_{std::move(lines)}, name_{std::move(name)} {}
  bool next_line(std::string& line) override {
    if (next_ >= lines_.size()) {
      return false;
    }
    line = lines_[next_++];
    return true;
  }
  long line_number() const override { return static_cast<long>(next_); }
  const std::string& name() const override { return name_; }
  std::size_t lines_taken() const { return next_; }

 private:
  std::vector<std::string> lines_;
  std::size_t next_{0};
  std::string name_;
};

}  // namespace kerun2

#endif
