// Fuzzes the reader of line descriptions and the statements that walk them.
// Any bytes either are rejected as a description, or:
// - a list of values typed by the description's data items writes whole
//   lines, every field exactly its width, within the bytes that the
//   description's bound allows for the passes taken;
// - the same description reads those lines back and takes exactly all of
//   them: integers and texts come back as written, reals within the rounding
//   of the field (an E field of at most 15 digits re-edits to the same
//   bytes), and a field that cannot be read back (asterisks, no digit) is an
//   input error;
// - reading fixed odd lines ends in values or an input error.
// A broken invariant traps; no crash, hang or undefined behaviour either way.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine_error.h"
#include "field_notation.h"
#include "fuzz_checks.h"

namespace {

using fuzz_checks::check;

using kerun2::field_item;

// Lines kept apart, so that texts with line-end bytes read back as written.
class line_list_output : public kerun2::line_output {
 public:
  void put(std::string_view bytes) override {
    current.append(bytes);
    bytes_written += bytes.size();
  }
  void end_line() override {
    lines.push_back(current);
    current.clear();
    bytes_written += 2;
  }
  std::vector<std::string> lines;
  std::string current;
  std::size_t bytes_written{0};
};

class no_hooks : public kerun2::format_walker::hooks {
  void text(std::string_view) override {}
  void skip(int) override {}
  void new_line() override {}
};

struct value {
  field_item item;
  bool is_int;  // an int, for an I field or a real field
  int i;
  double r;
  std::string_view t;
  std::string field;  // the field as its editor writes it (numbers)
};

constexpr int list_length = 12;
const int ints[] = {0, 7, -1, 1000, -2147483647 - 1, 2147483647, 99999};
const double reals[] = {0.0,
                        -1.5,
                        99999.5,
                        0.0999996,
                        1e300,
                        -1e-310,
                        123456.0,
                        0.125,
                        -2.5e-5,
                        7.0,
                        std::numeric_limits<double>::quiet_NaN(),
                        -std::numeric_limits<double>::infinity()};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A real field reads back when it holds a point with a digit beside it.
// A field that cannot be read must be refused as an input error.
template <class T>
void refused(kerun2::input_statement& s, T& got) {
  try {
    s.get(got);
  } catch (const kerun2::fatal_error&) {
    return;
  }
  check(false);
}

bool readable_real(const std::string& f) {
  const std::size_t p = f.find('.');
  if (p == std::string::npos || f.find('*') != std::string::npos) {
    return false;
  }
  return (p > 0 && is_digit(f[p - 1])) ||
         (p + 1 < f.size() && is_digit(f[p + 1]));
}

// Reads the values back from the lines just written.
void read_back(const kerun2::line_description& d,
               const std::vector<std::string>& lines,
               const std::vector<value>& list) {
  kerun2::string_input in{lines, "fuzz"};
  kerun2::input_statement s{in, d};
  for (const value& v : list) {
    const field_item& it = v.item;
    if (it.what == field_item::kind::alpha) {
      const int n = it.w == 0 ? static_cast<int>(v.t.size()) : it.w;
      std::string got(static_cast<std::size_t>(n), '?');
      s.get(got.data(), n);
      std::string want{v.t};
      if (it.w > static_cast<int>(v.t.size())) {
        want.insert(0, static_cast<std::size_t>(it.w) - v.t.size(), ' ');
      } else if (it.w > 0) {
        want.resize(static_cast<std::size_t>(it.w));
      }
      check(got == want);
      continue;
    }
    if (it.what == field_item::kind::integer) {
      int got = 0;
      if (v.field.find('*') != std::string::npos) {
        refused(s, got);
        return;
      }
      s.get(got);
      check(got == v.i);
      continue;
    }
    double got = 0.0;
    if (!readable_real(v.field)) {
      refused(s, got);
      return;
    }
    s.get(got);
    const double x = v.is_int ? static_cast<double>(v.i) : v.r;
    const double unit = it.what == field_item::kind::real_f
                            ? 0.5 * std::pow(10.0, -it.d)
                            : 0.5 * std::pow(10.0, 1 - it.d) * std::fabs(x);
    check(std::fabs(got - x) <=
          unit * (1 + 1e-9) + 2e-15 * std::fabs(x) + 1e-323);
    if (it.what == field_item::kind::real_e && it.d >= 1 && it.d <= 15 &&
        std::fabs(x) > 1e-300 && std::fabs(x) < 1e300) {
      std::string again;
      kerun2::edit_real(again, it.what, it.w, it.d, got);
      check(again == v.field);
    }
  }
  s.finish();
  check(in.lines_taken() == lines.size());
}

void read_odd_lines(const kerun2::line_description& d,
                    const std::vector<value>& list) {
  kerun2::string_input in{{"  12 -1.5E2abc  7", "1.2.3   ", ""}, "fuzz"};
  try {
    kerun2::input_statement s{in, d};
    for (const value& v : list) {
      if (v.item.what == field_item::kind::alpha) {
        char t[8];
        s.get(t, 8);
      } else if (v.item.what == field_item::kind::integer) {
        int i;
        s.get(i);
      } else {
        double r;
        s.get(r);
      }
    }
    s.finish();
  } catch (const kerun2::fatal_error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<value> list;
  try {
    const kerun2::line_description d{text};
    // The list: one value for each data item the walk reaches.
    kerun2::format_walker plan{d};
    no_hooks quiet;
    std::size_t text_bytes = 0;
    for (int k = 0; k < list_length; ++k) {
      const field_item* it = nullptr;
      try {
        it = plan.next_data(quiet, true);
      } catch (const std::logic_error&) {
        break;  // no data item to take a value
      }
      value v{*it,
              false,
              ints[k % 7],
              reals[k % 12],
              std::string_view{"abcdefgh"}.substr(
                  0, static_cast<std::size_t>(k % 9)),
              {}};
      if (it->what == field_item::kind::integer) {
        v.is_int = true;
        kerun2::edit_integer(v.field, it->w, v.i);
      } else if (it->what != field_item::kind::alpha) {
        v.is_int = k % 4 == 3;
        kerun2::edit_real(v.field, it->what, it->w, it->d,
                          v.is_int ? static_cast<double>(v.i) : v.r);
      } else if (it->w == 0) {
        text_bytes += v.t.size();
      }
      check(it->what == field_item::kind::alpha ||
            static_cast<int>(v.field.size()) == it->w);
      list.push_back(v);
      plan.consume();
    }

    line_list_output out;
    kerun2::output_statement s{out, d};
    for (const value& v : list) {
      if (v.item.what == field_item::kind::alpha) {
        s.put(v.t);
      } else if (v.is_int) {
        s.put(v.i);
      } else {
        s.put(v.r);
      }
    }
    s.finish();
    check(!out.lines.empty() && out.current.empty());
    // Each value can start at most one further pass over the description.
    const std::size_t passes = list.size() + 1;
    check(out.bytes_written <=
          passes * (kerun2::line_description::max_pass_bytes + 2) + 2 +
              text_bytes);

    read_back(d, out.lines, list);
    read_odd_lines(d, list);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
