/*
 * Compiles a FORTRAN-style line description into a flat item list and uses it to write and read
 * fixed-column lines. line_description parses and checks the text once; format_walker then steps
 * through the items, handing literal text, skips and line ends to its hooks and stopping at each
 * data item. output_statement and input_statement are those hooks: for every value they ask the
 * walker for the next item, edit or read the field, and consume the item. finish() must come last,
 * as it handles what follows the final value.
 */
#include "field_notation.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "engine_error.h"

namespace kerun2 {

// ------------------------------------------------------------ parsing

namespace {

// A cursor over the description text. Every method except quoted() and fail() steps over blanks
// first, so blanks between symbols, and even inside a number, have no effect.
class parser {
 public:
  explicit parser(std::string_view s) : s_{s} {}

  [[noreturn]] void fail(const char* why) const {
    throw std::invalid_argument{std::string{"line description \""} +
                                std::string{s_} + "\": " + why};
  }
  void blanks() {
    while (k_ < s_.size() && s_[k_] == ' ') {
      ++k_;
    }
  }
  bool at_end() {
    blanks();
    return k_ >= s_.size();
  }
  // Returns '\0' at the end of the text, which take() turns into an error, so callers may compare
  // the result without testing for the end.
  char peek() {
    blanks();
    return k_ < s_.size() ? s_[k_] : '\0';
  }
  char take() {
    const char c = peek();
    if (c == '\0') {
      fail("unexpected end");
    }
    ++k_;
    return c;
  }
  bool digit_next() {
    const char c = peek();
    return c >= '0' && c <= '9';
  }
  int number() {
    if (!digit_next()) {
      fail("number expected");
    }
    int v = 0;
    while (digit_next()) {
      v = v * 10 + (take() - '0');
      // Checked after each digit, so v never exceeds 99999 and the int cannot overflow however
      // many digits follow.
      if (v > 9999) {
        fail("number too large");
      }
    }
    return v;
  }
  // Quoted text starting at the opening quote; '' stands for one quote.
  std::string quoted() {
    ++k_;  // the opening quote (blanks inside the text are kept)
    std::string t;
    for (;;) {
      if (k_ >= s_.size()) {
        fail("unterminated text");
      }
      const char c = s_[k_++];
      if (c == '\'') {
        if (k_ < s_.size() && s_[k_] == '\'') {
          t += '\'';
          ++k_;
          continue;
        }
        return t;
      }
      t += c;
    }
  }

 private:
  std::string_view s_;
  std::size_t k_{0};
};

}  // namespace

// Items go into one flat array. A group is a group_open and a group_close item that hold each
// other's index in match, and open[] keeps the indices of the groups still open. The outermost
// parentheses make no item, so depth 0 means directly inside them. Any error throws
// std::invalid_argument.
line_description::line_description(std::string_view text) {
  parser p{text};
  if (p.take() != '(') {
    p.fail("must start with (");
  }
  int open[max_depth + 1];
  int depth = 0;
  open[0] = -1;
  bool expect_item = true;  // after '(' or ','
  auto add = [&](const field_item& it) {
    if (count_ >= max_items) {
      p.fail("too many items");
    }
    items_[count_++] = it;
  };
  for (;;) {
    if (p.at_end()) {
      p.fail("missing )");
    }
    const char c = p.peek();
    if (c == ')') {
      p.take();
      // An item is still expected either after a comma, which is an error here, or straight after
      // an opening parenthesis, which is an empty list and allowed.
      if (expect_item && count_ > 0 &&
          items_[count_ - 1].what != field_item::kind::group_open) {
        p.fail("item expected before )");
      }
      if (depth == 0) {
        break;
      }
      field_item close;
      close.what = field_item::kind::group_close;
      close.match = open[depth];
      // count_ is the index that add() is about to give the closing item, so the link must be set
      // before the call.
      items_[open[depth]].match = count_;
      add(close);
      // Each group closed at this depth overwrites the last, so the rightmost one stays:
      // (I3,2(F5.1),2(I2)) has items 0 to 6 and reversion_ ends as 4, the second group's opening.
      if (depth == 1) {
        reversion_ = open[depth];  // rightmost group at the outer level
      }
      --depth;
      expect_item = false;
      continue;
    }
    if (c == ',') {
      if (expect_item) {
        p.fail("item expected before ,");
      }
      p.take();
      expect_item = true;
      continue;
    }
    // A slash may follow an item without a comma, as in (I3/), but an item after a slash needs
    // one: (I3/,I3).
    if (!expect_item && c != '/') {
      p.fail(", expected");
    }
    field_item it;
    if (c == '\'') {
      std::string t = p.quoted();
      if (text_used_ + static_cast<int>(t.size()) > max_text) {
        p.fail("too much text");
      }
      it.what = field_item::kind::text;
      it.text_pos = text_used_;
      it.text_len = static_cast<int>(t.size());
      std::memcpy(texts_ + text_used_, t.data(), t.size());
      text_used_ += it.text_len;
      add(it);
      expect_item = false;
      continue;
    }
    if (c == '/') {
      p.take();
      it.what = field_item::kind::slash;
      add(it);
      expect_item = false;
      continue;
    }
    int count = 1;
    bool counted = false;
    if (p.digit_next()) {
      count = p.number();
      counted = true;
      if (count < 1) {
        p.fail("repeat count must be at least 1");
      }
    }
    const char letter = p.take();
    it.repeat = count;
    switch (letter) {
      case 'X':
      case 'x':
        if (!counted) {
          p.fail("X needs a count");
        }
        // The count of X is a width and not a repeat: 5X is one skip over 5 columns.
        it.what = field_item::kind::skip;
        it.w = count;
        it.repeat = 1;
        break;
      case '(':
        if (depth == max_depth) {
          p.fail("groups nested too deep");
        }
        it.what = field_item::kind::group_open;
        // Pushes the index this item is about to get. The continue below goes on with the outer
        // loop and so passes by the width checks, which do not apply to a group.
        open[++depth] = count_;
        add(it);
        expect_item = true;
        continue;
      case 'I':
      case 'i':
        it.what = field_item::kind::integer;
        it.w = p.number();
        break;
      case 'G':
      case 'g':
      case 'E':
      case 'e':
      case 'F':
      case 'f': {
        const char u = static_cast<char>(letter & ~0x20);
        it.what = u == 'G'   ? field_item::kind::real_g
                  : u == 'E' ? field_item::kind::real_e
                             : field_item::kind::real_f;
        it.w = p.number();
        if (p.take() != '.') {
          p.fail(". expected");
        }
        it.d = p.number();
        break;
      }
      case 'A':
      case 'a':
        it.what = field_item::kind::alpha;
        // Width 0 marks an A without a number, whose width is taken from the text being written or
        // read.
        it.w = p.digit_next() ? p.number() : 0;
        break;
      default:
        p.fail("unknown item");
    }
    if (it.what != field_item::kind::skip &&
        it.what != field_item::kind::alpha && it.w < 1) {
      p.fail("field width must be at least 1");
    }
    if (it.what == field_item::kind::alpha && p.digit_next()) {
      p.fail("bad A field");
    }
    add(it);
    has_data_ = has_data_ || it.is_data();
    expect_item = false;
  }
  if (!p.at_end()) {
    p.fail("text after the closing )");
  }
  // One pass over the description must stay short, whatever the repeat
  // counts: the items it expands to, counted with their repeats.
  long long expanded = 0;
  // factor[level] is the product of the repeats of all open groups. It is checked as soon as it is
  // formed, so it cannot run away through nested groups. In (2(3I4,5X)) the factor is 2 and the
  // items count 2*3 + 2*1 = 8.
  long long factor[max_depth + 2] = {1};
  int level = 0;
  for (int k = 0; k < count_; ++k) {
    const field_item& it = items_[k];
    if (it.what == field_item::kind::group_open) {
      factor[level + 1] = factor[level] * it.repeat;
      ++level;
      if (factor[level] > max_expanded) {
        p.fail("repeat counts expand too far");
      }
      continue;
    }
    if (it.what == field_item::kind::group_close) {
      --level;
      continue;
    }
    expanded += factor[level] * it.repeat;
    if (expanded > max_expanded) {
      p.fail("repeat counts expand too far");
    }
  }
}

// ------------------------------------------------------------ walking

const field_item* format_walker::next_data(hooks& h, bool more_values) {
  int reversions = 0;
  for (;;) {
    if (pos_ >= d_.size()) {
      if (!more_values) {
        return nullptr;
      }
      // A description without a data item to resume at would never take
      // the remaining values.
      if (++reversions > 1 || !d_.has_data()) {
        throw std::logic_error{"line description takes no further value"};
      }
      h.new_line();
      // Resumes at the group's opening item, which pushes a fresh level, so the group's repeat
      // count applies again and the old stack can be dropped.
      pos_ = d_.reversion();
      depth_ = 0;
      rep_left_ = 0;
      continue;
    }
    const field_item& it = d_.item(pos_);
    switch (it.what) {
      case field_item::kind::text:
        h.text(d_.text_of(it));
        ++pos_;
        break;
      case field_item::kind::skip:
        h.skip(it.w);
        ++pos_;
        break;
      case field_item::kind::slash:
        h.new_line();
        ++pos_;
        break;
      case field_item::kind::group_open:
        stack_[depth_++] = level{pos_, it.repeat};
        ++pos_;
        break;
      case field_item::kind::group_close: {
        level& top = stack_[depth_ - 1];
        if (--top.left > 0) {
          // Goes back to the item after the opening one; returning to the opening itself would
          // push the group again and restart its count. For 3(I2) left falls 3, 2, 1, 0, which
          // gives three passes.
          pos_ = top.open + 1;
        } else {
          --depth_;
          ++pos_;
        }
        break;
      }
      default:
        // Zero means the item is newly reached. Calling again before consume() leaves the
        // remaining repeats as they are.
        if (rep_left_ == 0) {
          rep_left_ = it.repeat;
        }
        return &it;
    }
  }
}

// Valid only after next_data has returned an item, which is what makes rep_left_ at least 1.
void format_walker::consume() {
  if (--rep_left_ == 0) {
    ++pos_;
  }
}

// ------------------------------------------------------------ editors

// The value as 0.d1d2...d16 x 10^e, digits correctly rounded (glibc's %.15e
// is exact); zero gives the single digit 0 and e = 0.
static int decimal_digits(double mag, char digits[17], int& e) {
  if (mag == 0.0) {
    digits[0] = '0';
    e = 0;
    return 1;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15e", mag);
  // buf = "d.dddddddddddddddde[+-]xxx"
  digits[0] = buf[0];
  std::memcpy(digits + 1, buf + 2, 15);
  // Index 18 is the exponent's sign. One is added because the point moves from after the first
  // digit to before it: 1.5 prints as 1.500000000000000e+00 and gives digits 15000... with e = 1.
  e = std::atoi(buf + 18) + 1;
  return 16;
}

// Rounds the digit string to `keep` digits, half up: a next digit of 5 or
// more increases the last kept digit, carrying leftwards; a carry out of the
// first digit gives 1 followed by zeros and e + 1.  Digits past the string
// are zeros.  keep may be 0 (then the result is "" or "1" with e + 1).
static int round_digits(char digits[17], int count, int keep, int& e) {
  // Pads with zeros up to keep, so the array needs room for keep digits and not only for the 16
  // converted ones.
  if (keep >= count) {
    for (int k = count; k < keep; ++k) {
      digits[k] = '0';
    }
    return keep;
  }
  if (digits[keep] >= '5') {
    // Rounding 99999.5 (e = 5) to 5 digits meets a 5 after five nines: all five become 0, k
    // reaches -1, and the result is 10000 with e = 6.
    int k = keep - 1;
    while (k >= 0 && digits[k] == '9') {
      digits[k] = '0';
      --k;
    }
    if (k >= 0) {
      ++digits[k];
    } else {
      digits[0] = '1';
      for (int j = 1; j < keep; ++j) {
        digits[j] = '0';
      }
      ++e;
      return keep == 0 ? 1 : keep;
    }
  }
  return keep;
}

// When len exceeds w the body is not read at all; edit_real relies on this to ask for asterisks
// with an empty body.
static void right_align(std::string& out, int w, const char* body, int len) {
  if (len > w) {
    out.append(static_cast<std::size_t>(w), '*');
    return;
  }
  out.append(static_cast<std::size_t>(w - len), ' ');
  out.append(body, static_cast<std::size_t>(len));
}

void edit_integer(std::string& out, int w, long long v) {
  char body[32];
  const int len = std::snprintf(body, sizeof body, "%lld", v);
  right_align(out, w, body, len);
}

// E style: sign, ".", d digits, exponent with E and 2 digits, or without the
// letter and with 3 digits when |e| > 99.
static int e_style(char* body, bool negative, char digits[17], int count, int d,
                   int e) {
  int len = 0;
  count = round_digits(digits, count, d, e);
  if (negative) {
    body[len++] = '-';
  }
  body[len++] = '.';
  for (int k = 0; k < d; ++k) {
    body[len++] = k < count ? digits[k] : '0';
  }
  const int mag = e < 0 ? -e : e;
  if (mag > 99) {
    len += std::snprintf(body + len, 8, "%c%03d", e < 0 ? '-' : '+', mag);
  } else {
    len += std::snprintf(body + len, 8, "E%c%02d", e < 0 ? '-' : '+', mag);
  }
  return len;
}

// F style with `before` digits before the point and `after` after it, taken
// from the (already rounded) digit string; positions past it are zeros, and
// a digit string that starts below the point gets leading zeros.
static int f_digits(char* body, bool negative, const char* digits, int count,
                    int e, int after) {
  int len = 0;
  if (negative) {
    body[len++] = '-';
  }
  for (int k = 0; k < e; ++k) {
    body[len++] = k < count ? digits[k] : '0';
  }
  body[len++] = '.';
  for (int k = 0; k < after; ++k) {
    const int idx = e + k;  // index into the digit string
    body[len++] = (idx >= 0 && idx < count) ? digits[idx] : '0';
  }
  return len;
}

//  Gw.d chooses by the exponent e of the value BEFORE rounding:
//
//    0 <= e <= d   F style, d significant digits, e before the point and
//                  d - e after it (one more before, one fewer after when the
//                  rounding carries), then 4 blanks
//    otherwise     E style with d digits
//
//  G12.5:  1.5 -> |  1.5000    |   0.5 -> |  .50000    |   0 -> |  .00000    |
//          99999.5 -> | 100000.    |   0.0999996 -> |  .10000E+00|
void edit_real(std::string& out, field_item::kind style, int w, int d,
               double v) {
  char body[1536];
  if (std::isnan(v)) {
    right_align(out, w, "NaN", 3);
    return;
  }
  if (std::isinf(v)) {
    right_align(out, w, v < 0 ? "-Inf" : "Inf", v < 0 ? 4 : 3);
    return;
  }
  // This bound keeps the buffers large enough: a finite double has e of at most 309, so an F field
  // asks round_digits for at most 609 digits.
  if (d > 300) {
    right_align(out, w, "", w + 1);  // can never fit a sensible field
    return;
  }
  const bool negative = std::signbit(v) && v != 0.0;
  char digits[1024];
  int e = 0;
  int count = decimal_digits(std::fabs(v), digits, e);
  int len = 0;
  switch (style) {
    case field_item::kind::real_g:
      if (e >= 0 && e <= d) {
        count = round_digits(digits, count, d, e);
        // A carry can raise e to d + 1, so the count after the point is held at 0.
        len = f_digits(body, negative, digits, count, e, d - e > 0 ? d - e : 0);
        // The blanks take the four columns an exponent would use, which keeps both G forms aligned
        // in a column.
        std::memcpy(body + len, "    ", 4);
        len += 4;
      } else {
        len = e_style(body, negative, digits, count, d, e);
      }
      break;
    case field_item::kind::real_e:
      len = e_style(body, negative, digits, count, d, e);
      break;
    default: {  // F: digits down to 10^-d
      // The number of leading digits that reach the last decimal place. For F6.1, 0.05 has e = -1
      // and shown = 0; its first digit 5 rounds up to "1" with e = 0, giving .1. For -0.04 no
      // digit is left and the field is .0 without a sign.
      const int shown = e + d;
      bool zero = (count == 1 && digits[0] == '0') || shown < 0;
      if (!zero) {
        count = round_digits(digits, count, shown, e);
        zero = count == 0;
      }
      len = zero ? f_digits(body, false, digits, 0, 0, d)
                 : f_digits(body, negative, digits, count, e, d);
      break;
    }
  }
  right_align(out, w, body, len);
}

// ------------------------------------------------------------ output

output_statement::output_statement(line_output& out, const line_description& d)
    : out_{out}, walker_{d}, d_{d} {}

// Blanks from skips are held back until something follows them, so a skip at the end of a line
// leaves no trailing blanks. An empty text does not release them.
void output_statement::text(std::string_view bytes) {
  if (bytes.empty()) {
    return;
  }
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
  pending_blanks_ = 0;
  out_.end_line();
}

// The dereference is sound because next_data with more_values true either returns an item or
// throws.
const field_item& output_statement::next() {
  return *walker_.next_data(*this, true);
}

void output_statement::field(std::string_view bytes) {
  text(bytes);
  walker_.consume();
}

void output_statement::put(int v) {
  const field_item& it = next();
  if (it.what == field_item::kind::alpha) {
    throw std::logic_error{"integer for an A field"};
  }
  thread_local std::string s;
  s.clear();
  if (it.what == field_item::kind::integer) {
    edit_integer(s, it.w, v);
  } else {
    edit_real(s, it.what, it.w, it.d, static_cast<double>(v));
  }
  field(s);
}

void output_statement::put(double v) {
  const field_item& it = next();
  if (it.what == field_item::kind::integer ||
      it.what == field_item::kind::alpha) {
    throw std::logic_error{"real for an I or A field"};
  }
  thread_local std::string s;
  s.clear();
  edit_real(s, it.what, it.w, it.d, v);
  field(s);
}

void output_statement::put(std::string_view t) {
  const field_item& it = next();
  if (it.what != field_item::kind::alpha) {
    throw std::logic_error{"text for a numeric field"};
  }
  const auto n = static_cast<int>(t.size());
  // Text narrower than the field is right-aligned and wider text keeps its left part: under A4,
  // "ab" gives two blanks and ab, and "abcdef" gives abcd.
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

// Writes the literal text that follows the last value, up to the next data item, and then ends the
// line.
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
void put_value(output_statement& s, std::span<const double> v) {
  for (const double x : v) {
    s.put(x);
  }
}
void put_value(output_statement& s, std::span<const int> v) {
  for (const int x : v) {
    s.put(x);
  }
}
// Each piece takes one A field, and the last may be shorter. piece must be at least 1, since it is
// the step of the loop; empty text uses no field.
void put_value(output_statement& s, text_pieces v) {
  for (std::size_t k = 0; k < v.text.size();
       k += static_cast<std::size_t>(v.piece)) {
    s.put(v.text.substr(k, static_cast<std::size_t>(v.piece)));
  }
}

// ------------------------------------------------------------ input

bool read_integer(std::string_view field, int& v, const char*& cause) {
  long long value = 0;
  bool negative = false;
  bool sign_seen = false;
  bool digit_seen = false;
  for (const char c : field) {
    if (c == ' ') {
      continue;
    }
    if ((c == '+' || c == '-') && !sign_seen && !digit_seen) {
      sign_seen = true;
      negative = c == '-';
      continue;
    }
    if (c < '0' || c > '9') {
      cause = "not an integer";
      return false;
    }
    digit_seen = true;
    value = value * 10 + (c - '0');
    // Lets 2147483648 through for now, because the sign may make it the lowest int; the test after
    // the sign is applied rejects the positive case.
    if (value > 2147483648LL) {
      cause = "integer out of range";
      return false;
    }
  }
  if (sign_seen && !digit_seen) {
    cause = "not an integer";
    return false;
  }
  if (negative) {
    value = -value;
  }
  if (value > 2147483647LL) {
    cause = "integer out of range";
    return false;
  }
  v = static_cast<int>(value);
  return true;
}

//  A real field: blanks ignored, letters upper case; an optional sign,
//  digits with at most one point, and an optional exponent (E or D, an
//  optional sign and digits; or a sign and digits).  Without a point the
//  value is divided by 10^d.  An all-blank field is 0.
bool read_real(std::string_view field, int d, double& v, const char*& cause) {
  // Set in advance, so every plain return false below reports this cause; the other failures
  // overwrite it.
  cause = "not a number";
  char mant[128];
  int mlen = 0;
  bool negative = false;
  bool any = false;
  std::size_t k = 0;
  auto skip_blanks = [&] {
    while (k < field.size() && field[k] == ' ') {
      ++k;
    }
  };
  auto upper = [](char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  };
  skip_blanks();
  if (k == field.size()) {
    v = 0.0;
    return true;
  }
  if (field[k] == '+' || field[k] == '-') {
    negative = field[k] == '-';
    ++k;
  }
  bool point = false;
  for (;; ++k) {
    skip_blanks();
    if (k >= field.size()) {
      break;
    }
    const char c = field[k];
    if (c >= '0' && c <= '9') {
      // At most 100 characters are kept. A further digit before the point would change the
      // magnitude and is an error; one after the point only refines the value and is dropped.
      if (mlen < 100) {
        mant[mlen++] = c;
      } else if (!point) {
        cause = "number too long";
        return false;
      }
      any = true;
      continue;
    }
    if (c == '.') {
      if (point) {
        return false;
      }
      point = true;
      if (mlen < 100) {
        mant[mlen++] = '.';
      }
      continue;
    }
    break;
  }
  if (!any) {
    return false;
  }
  long long exponent = 0;
  if (k < field.size()) {
    char c = upper(field[k]);
    bool exp_negative = false;
    if (c == 'E' || c == 'D') {
      ++k;
      skip_blanks();
      if (k < field.size() && (field[k] == '+' || field[k] == '-')) {
        exp_negative = field[k] == '-';
        ++k;
      }
    } else if (c == '+' || c == '-') {
      exp_negative = c == '-';
      ++k;
    } else {
      return false;
    }
    bool exp_digit = false;
    for (;; ++k) {
      skip_blanks();
      if (k >= field.size()) {
        break;
      }
      c = field[k];
      if (c < '0' || c > '9') {
        return false;
      }
      exp_digit = true;
      // Later digits are ignored to avoid overflow; an exponent this large already puts any
      // nonzero mantissa out of a double's range.
      if (exponent < 100000) {
        exponent = exponent * 10 + (c - '0');
      }
    }
    if (!exp_digit) {
      return false;
    }
    if (exp_negative) {
      exponent = -exponent;
    }
  }
  if (!point) {
    // Applies even when an exponent is given: with d = 2, 125 reads as 1.25 and 125E1 as 12.5.
    exponent -= d;
  }
  char text[160];
  // mant has no terminating zero, so the precision mlen is what ends it.
  std::snprintf(text, sizeof text, "%s%.*se%lld", negative ? "-" : "", mlen,
                mant, exponent);
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (std::isinf(value)) {
    cause = "exponent out of range";
    return false;
  }
  // A zero result with a nonzero digit in the mantissa is an underflow, as in 1E-400, and is
  // refused; 0E5 is a true zero and passes.
  if (value == 0.0) {
    for (int j = 0; j < mlen; ++j) {
      if (mant[j] >= '1' && mant[j] <= '9') {
        cause = "exponent out of range";
        return false;
      }
    }
  }
  v = value;
  return true;
}

// The first line is read here, so constructing a statement at the end of the file already throws.
input_statement::input_statement(line_input& in, const line_description& d)
    : in_{in}, walker_{d} {
  new_line();
}

void input_statement::new_line() {
  if (!in_.next_line(line_)) {
    throw end_of_file_error(in_.name(), in_.line_number() + 1);
  }
  col_ = 0;
}

// Literal text in the description only moves the column on input; the bytes of the line there are
// not compared with it.
void input_statement::text(std::string_view bytes) {
  col_ += static_cast<int>(bytes.size());
}

void input_statement::skip(int columns) { col_ += columns; }

const field_item& input_statement::next() {
  return *walker_.next_data(*this, true);
}

// Columns past the end of the line read as blanks, so a missing number becomes 0 instead of an
// error. The view returned points into field_ and lasts until the next take().
std::string_view input_statement::take(int w) {
  field_.assign(static_cast<std::size_t>(w), ' ');
  const auto size = static_cast<int>(line_.size());
  for (int k = 0; k < w && col_ + k < size; ++k) {
    field_[static_cast<std::size_t>(k)] =
        line_[static_cast<std::size_t>(col_ + k)];
  }
  field_col_ = col_;
  col_ += w;
  walker_.consume();
  return field_;
}

void input_statement::bad_field(const std::string& cause) {
  // field_col_ counts from 0 and the message from 1: a field of 6 columns starting at offset 12 is
  // reported as columns 13-18.
  throw bad_field_error(in_.name(), in_.line_number(), field_col_ + 1,
                        field_col_ + static_cast<int>(field_.size()), field_,
                        cause);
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
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      bad_field("control character in text");
    }
  }
  // A field wider than the target keeps its rightmost n characters and a narrower one is padded on
  // the right: for n = 2, A4 over abcd stores cd; for n = 4, A2 over ab stores ab and two blanks.
  if (w >= n) {
    std::memcpy(t, f.data() + (w - n), static_cast<std::size_t>(n));
  } else {
    std::memcpy(t, f.data(), static_cast<std::size_t>(w));
    std::memset(t + w, ' ', static_cast<std::size_t>(n - w));
  }
}

// Slashes after the last value still read their lines here, and those lines must exist or the
// end-of-file error is thrown.
void input_statement::finish() { walker_.next_data(*this, false); }

}  // namespace kerun2
