/*
 * Moves values between variables and formatted lines, one description item at a time. Each put or
 * get asks next() for the data item due, and the walker is handed the statement itself, so that
 * text, skip and new_line can deal with what lies between data items. The value is then edited
 * into, or read from, a field of the item's width, and consume() marks the repeats used. finish()
 * belongs after the last value: it walks on without requiring a data item, and on output also ends
 * the line.
 */
#include "field_statements.h"

#include <cstring>
#include <stdexcept>

#include "engine_error.h"
#include "field_editors.h"
#include "field_readers.h"

namespace kerun2 {

// ------------------------------------------------------------ output

output_statement::output_statement(line_output& out, const line_description& d)
    : out_{out}, walker_{d}, d_{d} {}

void output_statement::text(std::string_view bytes) {
  if (bytes.empty()) {
    return;
  }
  // Skipped columns become blanks only once text follows, in chunks of at most 256: 600 pending go
  // out as 256, 256 and 88.
  if (pending_blanks_ > 0) {
    static const std::string blanks(256, ' ');
    while (pending_blanks_ > 0) {
      const int n = pending_blanks_ < 256 ? pending_blanks_ : 256;
      out_.put(std::string_view{blanks.data(), static_cast<std::size_t>(n)});
      pending_blanks_ -= n;
    }
  }
  out_.put(bytes);
}

void output_statement::skip(int columns) { pending_blanks_ += columns; }

void output_statement::new_line() {
  // Blanks still pending here are dropped, so a skip at the end of a line leaves no trailing
  // blanks.
  pending_blanks_ = 0;
  out_.end_line();
}

const field_item& output_statement::next() {
  // With true the walker has to deliver a data item, as the result is dereferenced at once.
  return *walker_.next_data(*this, true);
}

void output_statement::field(std::string_view bytes) {
  text(bytes);
  walker_.consume();
}

namespace {

// The editor of a data item for values of type T, checked once per item.
void check_item(const field_item& it, int) {
  if (it.what == field_item::kind::alpha) {
    throw std::logic_error{"integer for an A field"};
  }
}

void check_item(const field_item& it, double) {
  if (it.what == field_item::kind::integer ||
      it.what == field_item::kind::alpha) {
    throw std::logic_error{"real for an I or A field"};
  }
}

void edit_at(char* to, const field_item& it, int v) {
  if (it.what == field_item::kind::integer) {
    edit_integer(to, it.w, v);
  } else {
    // An int may go to a real item, since a double holds it exactly; the reverse is refused by
    // check_item.
    edit_real(to, it.what, it.w, it.d, static_cast<double>(v));
  }
}

void edit_at(char* to, const field_item& it, double v) {
  edit_real(to, it.what, it.w, it.d, v);
}

}  // namespace

// The values a repeated item takes in a row are edited side by side, each
// in its place, and go out as one piece.
template <class T>
void output_statement::put_all(std::span<const T> values) {
  // Kept between calls and only ever grown, so repeated puts seldom allocate.
  thread_local std::string s;
  std::size_t k = 0;
  while (k < values.size()) {
    const field_item& it = next();
    check_item(it, T{});
    const auto left = static_cast<std::size_t>(walker_.repeats_left());
    // A batch stops at the item's last repeat: 7 values with 5 repeats left go out as 5, then 2
    // under the next item.
    const std::size_t n = values.size() - k < left ? values.size() - k : left;
    const auto w = static_cast<std::size_t>(it.w);
    // edit_room is working space past the last field; only n * w characters are put out.
    if (s.size() < n * w + edit_room) {
      s.resize(n * w + edit_room);
    }
    char* const room = s.data();
    for (std::size_t j = 0; j < n; ++j) {
      edit_at(room + j * w, it, values[k + j]);
    }
    text(std::string_view{room, n * w});
    walker_.consume(static_cast<int>(n));
    k += n;
  }
}

void output_statement::put(int v) { put_all(std::span<const int>{&v, 1}); }

void output_statement::put(double v) {
  put_all(std::span<const double>{&v, 1});
}

void output_statement::put(std::span<const int> v) { put_all(v); }

void output_statement::put(std::span<const double> v) { put_all(v); }

void output_statement::put(std::string_view t) {
  const field_item& it = next();
  if (it.what != field_item::kind::alpha) {
    throw std::logic_error{"text for a numeric field"};
  }
  const auto n = static_cast<int>(t.size());
  // Width 0 takes the text at its own length. Otherwise "AB" in width 5 gets three blanks in
  // front, and a longer text keeps its leftmost w characters.
  if (it.w == 0 || it.w == n) {
    field(t);
  } else if (it.w > n) {
    thread_local std::string s;
    s.assign(static_cast<std::size_t>(it.w - n), ' ');
    s.append(t);
    field(s);
  } else {
    field(t.substr(0, static_cast<std::size_t>(it.w)));
  }
}

void output_statement::finish() {
  walker_.next_data(*this, false);
  out_.end_line();
}

void put_value(output_statement& s, int v) { s.put(v); }
void put_value(output_statement& s, double v) { s.put(v); }
void put_value(output_statement& s, std::string_view v) { s.put(v); }
void put_value(output_statement& s, const char* v) {
  s.put(std::string_view{v});
}
void put_value(output_statement& s, std::span<const double> v) { s.put(v); }
void put_value(output_statement& s, std::span<const int> v) { s.put(v); }
void put_value(output_statement& s, text_pieces v) {
  // Each piece uses one A item, the last perhaps shorter: 10 characters by 4 give 4, 4 and 2. A
  // piece of 0 would never advance.
  for (std::size_t k = 0; k < v.text.size();
       k += static_cast<std::size_t>(v.piece)) {
    s.put(v.text.substr(k, static_cast<std::size_t>(v.piece)));
  }
}

// ------------------------------------------------------------ input

input_statement::input_statement(line_input& in, const line_description& d)
    : in_{in}, walker_{d} {
  // The first line is read on construction, so end of file can be thrown before any get.
  new_line();
}

void input_statement::new_line() {
  if (!in_.next_line(line_)) {
    throw end_of_file_error(in_.name(), in_.line_number() + 1);
  }
  col_ = 0;
}

void input_statement::text(std::string_view bytes) {
  // Literal text in the description only moves the column; it is not compared with the line.
  col_ += static_cast<int>(bytes.size());
}

void input_statement::skip(int columns) { col_ += columns; }

const field_item& input_statement::next() {
  return *walker_.next_data(*this, true);
}

// The returned view points into line_ or padded_, so it must be used before the next take or
// new_line. With 10 characters in the line, column 8 and width 5, it holds two characters and
// three blanks.
std::string_view input_statement::take(int w) {
  const auto size = static_cast<int>(line_.size());
  if (col_ + w <= size) {
    field_ = std::string_view{line_.data() + col_, static_cast<std::size_t>(w)};
  } else {
    // Past the end of the line the field is blanks.
    padded_.assign(static_cast<std::size_t>(w), ' ');
    for (int k = 0; col_ + k < size; ++k) {
      padded_[static_cast<std::size_t>(k)] =
          line_[static_cast<std::size_t>(col_ + k)];
    }
    field_ = padded_;
  }
  field_col_ = col_;
  col_ += w;
  walker_.consume();
  return field_;
}

void input_statement::bad_field(const std::string& cause) {
  // Columns are reported from 1, both ends included: offset 10 with width 5 gives 11 to 15.
  throw bad_field_error(in_.name(), in_.line_number(), field_col_ + 1,
                        field_col_ + static_cast<int>(field_.size()),
                        std::string{field_}, cause);
}

void input_statement::get(int& v) {
  const field_item& it = next();
  if (it.what != field_item::kind::integer) {
    throw std::logic_error{"integer read by a non-I field"};
  }
  const char* cause = nullptr;
  if (!read_integer(take(it.w), v, cause)) {
    bad_field(cause);
  }
}

void input_statement::get(double& v) {
  const field_item& it = next();
  if (it.what == field_item::kind::integer ||
      it.what == field_item::kind::alpha) {
    throw std::logic_error{"real read by an I or A field"};
  }
  const char* cause = nullptr;
  if (!read_real(take(it.w), it.d, v, cause)) {
    bad_field(cause);
  }
}

void input_statement::get(char* t, int n) {
  const field_item& it = next();
  if (it.what != field_item::kind::alpha) {
    throw std::logic_error{"text read by a numeric field"};
  }
  const int w = it.w == 0 ? n : it.w;
  const std::string_view f = take(w);
  for (const char c : f) {
    // Unsigned, so that bytes from 0x80 up are not taken for negative values and refused as
    // control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      bad_field("control character in text");
    }
  }
  // A wider field gives its rightmost n characters; a narrower one is padded with blanks on the
  // right. No terminator is written.
  if (w >= n) {
    std::memcpy(t, f.data() + (w - n), static_cast<std::size_t>(n));
  } else {
    std::memcpy(t, f.data(), static_cast<std::size_t>(w));
    std::memset(t + w, ' ', static_cast<std::size_t>(n - w));
  }
}

void input_statement::finish() { walker_.next_data(*this, false); }

}  // namespace kerun2
