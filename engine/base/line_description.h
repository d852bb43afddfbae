// Line descriptions such as "(1X,10G12.5)": parsed once into a fixed array
// of items, then walked item by item by a statement.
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
#ifndef ENGINE_BASE_LINE_DESCRIPTION_H
#define ENGINE_BASE_LINE_DESCRIPTION_H

#include <cstdint>
#include <string_view>

namespace kerun2 {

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
  // One pass over the description, with its repeat counts expanded: at most
  // this many items, and at most this many bytes written or columns read
  // (texts, skips, field widths, 2 for each "/"; an A without a width
  // counts nothing, its value brings its own bytes).
  static constexpr long long max_expanded = 100000;
  static constexpr long long max_pass_bytes = 65536;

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
  const field_item* next_data(hooks& h, bool more_values) {
    // Within a repeated data item nothing lies before its next value.
    return rep_left_ > 0 ? &d_.item(pos_) : advance(h, more_values);
  }
  // The data item returned by next_data has taken its value.
  void consume() { consume(1); }
  // It has taken n of its values, n at most repeats_left().
  void consume(int n) {
    rep_left_ -= n;
    if (rep_left_ == 0) {
      ++pos_;
    }
  }
  // Values the data item returned by next_data takes before the walk goes
  // on past it.
  int repeats_left() const { return rep_left_; }

 private:
  const field_item* advance(hooks& h, bool more_values);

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

}  // namespace kerun2

#endif
