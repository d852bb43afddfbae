/*
 * Turns the text of a line description into a flat array of items, then steps through that array
 * on behalf of a statement. The constructor pulls characters and numbers from a small cursor,
 * stores a group as an opening and a closing item around its contents, and throws with the whole
 * description quoted when anything is malformed. It then multiplies out the repeat counts to bound
 * one pass. The walker relies on those checks, above all on balanced groups no deeper than its
 * stack, and keeps its position between calls.
 */
#include "line_description.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace kerun2 {

namespace {

// Cursor over the description. Each look at the next character first skips blanks, so ( 1X , I5 )
// reads like (1X,I5). It holds only a view, so the text must outlive it.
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
  // Digits may be separated by blanks, as digit_next skips them: "1 0X" gives 10. The limit is
  // tested after every digit, so v never passes 99999 and cannot overflow an int.
  int number() {
    if (!digit_next()) {
      fail("number expected");
    }
    int v = 0;
    while (digit_next()) {
      v = v * 10 + (take() - '0');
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
      // A ) straight after ( is accepted, which allows empty groups; after a comma it is an error.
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
      // The closing item is about to be stored at index count_, so this must run before add moves
      // count_ on.
      items_[open[depth]].match = count_;
      add(close);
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
    // A slash may follow an item without a comma. The item after a slash still needs one, unless
    // it is another slash.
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
        // The count becomes the width: 3X is one skip of 3 columns, not three skips of 1.
        it.what = field_item::kind::skip;
        it.w = count;
        it.repeat = 1;
        break;
      case '(':
        if (depth == max_depth) {
          p.fail("groups nested too deep");
        }
        it.what = field_item::kind::group_open;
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
        it.w = p.digit_next() ? p.number() : 0;
        break;
      // A count before a slash or a quoted text also ends here, because those two are recognised
      // only where no count precedes them.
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
  // counts: the items it expands to, counted with their repeats, and the
  // bytes they write (or the columns they read).
  long long expanded = 0;
  long long bytes = 0;
  // factor[level] is how often the items at that nesting level run in one pass. For (2(3I5,1X))
  // the group sets factor[1] to 2, so 3I5 adds 6 items and 30 bytes, 1X adds 2 items and 2 bytes:
  // 8 items and 32 bytes in all.
  long long factor[max_depth + 2] = {1};
  int level = 0;
  for (int k = 0; k < count_; ++k) {
    const field_item& it = items_[k];
    if (it.what == field_item::kind::group_open) {
      factor[level + 1] = factor[level] * it.repeat;
      ++level;
      // Tested at the opening item because empty nested groups add nothing to the totals yet still
      // cost the walker a step per repeat. It also keeps the next product far inside long long.
      if (factor[level] > max_expanded) {
        p.fail("repeat counts expand too far");
      }
      continue;
    }
    if (it.what == field_item::kind::group_close) {
      --level;
      continue;
    }
    const long long times = factor[level] * it.repeat;
    expanded += times;
    if (expanded > max_expanded) {
      p.fail("repeat counts expand too far");
    }
    const long long each = it.what == field_item::kind::text    ? it.text_len
                           : it.what == field_item::kind::slash ? 2
                                                                : it.w;
    bytes += times * each;
    if (bytes > max_pass_bytes) {
      p.fail("repeat counts write too many bytes");
    }
  }
}

// ------------------------------------------------------------ walking

const field_item* format_walker::advance(hooks& h, bool more_values) {
  // Counts returns to the resume point within this call. In (I5,(1X)) the resumed group holds no
  // data item, so a second value would loop forever; reaching the end a second time throws
  // instead.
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
      // Resuming on a group's opening item loads its repeat count afresh. With (I5,2(F8.3)) and
      // five values, the first line takes three and the second takes two through the group alone.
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
        // The parser's depth limit equals the size of stack_, so this push always has room.
        stack_[depth_++] = level{pos_, it.repeat};
        ++pos_;
        break;
      case field_item::kind::group_close: {
        level& top = stack_[depth_ - 1];
        // left includes the pass just finished: for 3(...) it drops to 2, 1, then 0, giving three
        // passes. Going back lands after the opening item, which would otherwise push the level
        // again.
        if (--top.left > 0) {
          pos_ = top.open + 1;
        } else {
          --depth_;
          ++pos_;
        }
        break;
      }
      default:
        // pos_ stays on this item until consume has used up all its repeats; until then next_data
        // returns it without coming here.
        if (rep_left_ == 0) {
          rep_left_ = it.repeat;
        }
        return &it;
    }
  }
}

}  // namespace kerun2
