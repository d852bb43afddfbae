// Field notation: line descriptions such as "(1X,10G12.5)" and the rules by
// which values are rendered into report lines and read back from deck lines.
//
// A description is parsed once into a fixed array of items
// (`line_description`); a statement walks it for one list of values, writing
// through a `line_output` or reading through a `line_input`.
//
//   item         output                              input
//   'text'       the text as it stands               skipped, its length
//   nX           n columns right (no trailing blanks) n columns skipped
//   /            end the line                        next line
//   Iw           integer, w columns                  integer from w columns
//   Gw.d Ew.d Fw.d  real, w columns, d digits        real from w columns
//   Aw, A        text value                          text value
//   k<item>, k(...), (...)  repeated k times, a group
//
// When the description ends and values remain, the line ends and the walk
// resumes at the rightmost outer group (or the start when there is none).
// When the values run out, the walk goes on up to the next data item or the
// end, so texts, "/" and nX after the last value are still done.
#ifndef ENGINE_RUN_FIELD_NOTATION_H
#define ENGINE_RUN_FIELD_NOTATION_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

struct field_item {
  enum class kind : std::uint8_t {
    text,         // text_pos, text_len
    skip,         // nX: w = n
    slash,        // /
    integer,      // Iw
    real_g,       // Gw.d
    real_e,       // Ew.d
    real_f,       // Fw.d
    alpha,        // Aw (w = 0: the value's own length)
    group_open,   // repeat, match = index of the closing item
    group_close,  // match = index of the opening item
  };
  kind what{kind::text};
  int repeat{1};
  int w{0};
  int d{0};
  int text_pos{0};
  int text_len{0};
  int match{0};

  bool is_data() const {
    return what == kind::integer || what == kind::real_g ||
           what == kind::real_e || what == kind::real_f || what == kind::alpha;
  }
};

class line_description {
 public:
  static constexpr int max_items = 64;
  static constexpr int max_text = 512;
  static constexpr int max_depth = 8;
  static constexpr long long max_expanded = 100000;  // items of one pass

  // Parses `text`; throws std::invalid_argument when it is not a valid line
  // description or exceeds the fixed room above.
  explicit line_description(std::string_view text);

  const field_item& item(int k) const { return items_[k]; }
  int size() const { return count_; }
  int reversion() const { return reversion_; }
  bool has_data() const { return has_data_; }
  std::string_view text_of(const field_item& it) const {
    return {texts_ + it.text_pos, static_cast<std::size_t>(it.text_len)};
  }

 private:
  field_item items_[max_items];
  char texts_[max_text];
  int count_{0};
  int text_used_{0};
  int reversion_{0};
  bool has_data_{false};
};

// Walks a description: carries out control items through the hooks and stops
// at each data item.
class format_walker {
 public:
  class hooks {
   public:
    virtual ~hooks() = default;
    virtual void text(std::string_view bytes) = 0;
    virtual void skip(int columns) = 0;
    virtual void new_line() = 0;
  };

  explicit format_walker(const line_description& d) : d_{d} {}

  // Moves to the next data item, carrying out control items.  At the end of
  // the description: with `more_values`, starts a new line and resumes at the
  // reversion point; otherwise returns nullptr.
  const field_item* next_data(hooks& h, bool more_values);
  // The data item returned by next_data has taken its value.
  void consume();

 private:
  struct level {
    int open;
    int left;
  };
  const line_description& d_;
  int pos_{0};
  int rep_left_{0};  // repetitions left of the data item at pos_
  level stack_[line_description::max_depth];
  int depth_{0};
};

// One output statement: values are put in order, then finish() ends it.
class output_statement : private format_walker::hooks {
 public:
  output_statement(line_output& out, const line_description& d);
  void put(int v);
  void put(double v);
  void put(std::string_view text);
  // Ends the statement: control items up to the next data item or the end,
  // then the current line ends.
  void finish();

 private:
  const field_item& next();
  void field(std::string_view bytes);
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

// Field editors, usable on their own: append the field to `out`.
void edit_integer(std::string& out, int w, long long v);
void edit_real(std::string& out, field_item::kind style, int w, int d,
               double v);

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
  std::string field_;
  int col_{0};        // 0-based column of the next field
  int field_col_{0};  // 0-based first column of the field just taken
};

// Field readers: return false with `cause` set when the field is invalid.
bool read_integer(std::string_view field, int& v, const char*& cause);
bool read_real(std::string_view field, int d, double& v, const char*& cause);

// A line_output that collects CR LF lines in a string (for tests and for
// building a line in memory).
class string_output : public line_output {
 public:
  void put(std::string_view bytes) override { text.append(bytes); }
  void end_line() override { text.append("\r\n"); }
  std::string text;
};

}  // namespace kerun2

#endif
