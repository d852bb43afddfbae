#include "report_ftn6.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "cp866.h"
#include "table.h"

namespace gmdh {

namespace {

bool starts_with(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

bool contains(std::string_view s, std::string_view p) {
  return s.find(p) != std::string_view::npos;
}

// A printed real (".30600", "-.65747E-01", "12.482"): false unless the
// whole text is one finite number.
bool real(std::string_view text, double& v) {
  const std::string t{trim(text)};
  if (t.empty() || t.size() > 40) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size() && errno == 0 && std::isfinite(v);
}

bool integer(std::string_view text, long& v) {
  const std::string t{trim(text)};
  if (t.empty() || t.size() > 12) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtol(t.c_str(), &end, 10);
  return end == t.c_str() + t.size() && errno == 0 && v > INT_MIN &&
         v < INT_MAX;
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> w;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    const std::size_t b = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > b) w.push_back(s.substr(b, i - b));
  }
  return w;
}

// The values of a "(1X,10G12.5)" line: false when the line is not one.
bool value_line(std::string_view line, std::vector<double>& out) {
  out.clear();
  if (line.size() < 2 || line[0] != ' ') return false;
  const std::string_view body = line.substr(1);
  for (std::size_t k = 0; k < body.size(); k += 12) {
    const std::string_view f = body.substr(k, 12);
    if (trim(f).empty()) continue;
    double v;
    if (!real(f, v)) return false;
    out.push_back(v);
  }
  return !out.empty();
}

int count_after(std::string_view line, std::string_view label) {
  long v = 0;
  const auto at = line.find(label);
  if (at == std::string_view::npos ||
      !integer(line.substr(at + label.size()), v) || v < 0)
    return 0;
  return static_cast<int>(v);
}

// The report's lines as UTF-8, without line ends; a 0x1A ends the text.
std::vector<std::string> report_lines(std::string_view cp866) {
  std::vector<std::string> lines;
  const std::string text =
      dosfile::cp866_to_utf8(std::string(cp866.substr(0, cp866.find('\x1A'))));
  std::size_t b = 0;
  while (b <= text.size()) {
    std::size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    std::string ln = text.substr(b, e - b);
    if (!ln.empty() && ln.back() == '\r') ln.pop_back();
    lines.push_back(std::move(ln));
    b = e + 1;
  }
  return lines;
}

// Reads the report line by line: lines that stand anywhere (title, counts,
// index array, overflow), the headings that open a part, and the lines of
// the part they opened.
class ftn6_reader {
 public:
  void line(const std::string& ln) {
    const std::string t{trim(ln)};
    if (title_next_ && !t.empty()) {
      c_.title = t;
      title_next_ = false;
      return;
    }
    if (anywhere(ln, t) || heading(ln, t)) return;
    switch (in_) {
      case part::data:
        data_line(ln, t);
        break;
      case part::ranges:
        if (t.empty()) in_ = part::order;
        break;
      case part::order:
        order_line(t);
        break;
      case part::listing:
        listing_line(ln);
        break;
      case part::models:
        model_line(t);
        break;
      case part::none:
        break;
    }
  }

  ftn6_content take() { return std::move(c_); }

 private:
  enum class part { none, data, ranges, order, listing, models };

  // A line that may stand anywhere; true when nothing more is to be read
  // from it.
  bool anywhere(const std::string& ln, const std::string& t) {
    if (contains(ln, "Программа обрабатывает исходные данные")) {
      title_next_ = true;
      return true;
    }
    if (contains(ln, "ОСТАНОВ ПО ПЕРЕПОЛНЕНИЮ")) c_.overflow = true;
    if (starts_with(t, "число аргументов"))
      c_.m = count_after(t, "число аргументов");
    if (starts_with(t, "количество точек общее"))
      c_.n = count_after(t, "количество точек общее");
    if (starts_with(t, "обучающих")) c_.na = count_after(t, "обучающих");
    if (starts_with(t, "проверочных")) c_.nb = count_after(t, "проверочных");
    if (starts_with(t, "экзаменационных"))
      c_.nc = count_after(t, "экзаменационных");
    if (starts_with(t, "длина частного описания"))
      c_.l = count_after(t, "длина частного описания");
    if (starts_with(t, "Значения")) {
      index_array(t);
      return true;
    }
    return false;
  }

  // The values of the index array, "Значения" and ten integers.
  void index_array(const std::string& t) {
    const auto w =
        words(std::string_view(t).substr(std::string_view("Значения").size()));
    std::array<int, 10> im{};
    bool ok = w.size() == im.size();
    for (std::size_t k = 0; ok && k < w.size(); ++k) {
      long v = 0;
      ok = integer(w[k], v) && v >= -9 && v <= 99;
      im[k] = static_cast<int>(v);
    }
    if (ok) c_.im = im;
  }

  // A heading that opens (or closes) a part; true when it was one.
  bool heading(const std::string& ln, const std::string& t) {
    if (contains(ln, "Исходные данные-массив x")) {
      in_ = part::data;
      return true;
    }
    if (contains(ln, "Индексный массив im")) {
      in_ = part::none;
      return true;
    }
    if (contains(ln, "X MAX") && contains(ln, "X MIN")) {
      in_ = part::ranges;
      return true;
    }
    if (starts_with(ln, "   I=")) {
      long v = 0;
      in_ = part::none;
      if (integer(std::string_view(ln).substr(5), v) && v > 0) {
        listing_var_ = static_cast<int>(v);
        c_.listing[listing_var_].clear();
        in_ = part::listing;
      }
      return true;
    }
    if (starts_with(t, "ПАРА") && contains(t, "КОЭФФИЦИЕНТЫ")) {
      in_ = part::models;
      model_row_ = 0;
      return true;
    }
    return false;
  }

  // The data listing: a name line, its value lines, perhaps the line that
  // excludes the column.
  void data_line(const std::string& ln, const std::string& t) {
    if (t.empty()) return;
    if (starts_with(t, "параметр X")) {
      long k = 0;
      const std::string_view rest =
          std::string_view(t).substr(std::string_view("параметр X").size());
      if (integer(rest.substr(0, rest.find('=')), k) && k > 0)
        c_.dropped.push_back(static_cast<int>(k));
      return;
    }
    if (value_line(ln, vals_) && !c_.data.empty()) {
      c_.data.back().insert(c_.data.back().end(), vals_.begin(), vals_.end());
    } else {
      c_.names.push_back(t);
      c_.data.emplace_back();
    }
  }

  // The point order after the range table: integers until a blank line.
  void order_line(const std::string& t) {
    if (t.empty()) {
      if (!c_.point_order.empty()) in_ = part::none;
      return;
    }
    for (auto w : words(t)) {
      long v = 0;
      if (!integer(w, v)) {
        in_ = part::none;
        return;
      }
      c_.point_order.push_back(static_cast<int>(v));
    }
  }

  // The listing of one variable's outputs.
  void listing_line(const std::string& ln) {
    if (value_line(ln, vals_))
      c_.listing[listing_var_].insert(c_.listing[listing_var_].end(),
                                      vals_.begin(), vals_.end());
    else
      in_ = part::none;
  }

  // The table of models: "РЯД r", then one line per description (2I4,
  // 8G14.5).
  void model_line(const std::string& t) {
    if (starts_with(t, "РЯД")) {
      long v = 0;
      model_row_ =
          integer(std::string_view(t).substr(std::string_view("РЯД").size()),
                  v) &&
                  v > 0
              ? static_cast<int>(v)
              : 0;
      return;
    }
    const auto w = words(t);
    long i = 0, j = 0;
    if (w.size() == 10 && model_row_ > 0 && integer(w[0], i) &&
        integer(w[1], j)) {
      ftn6_model_line ml;
      ml.row = model_row_;
      ml.variable = static_cast<int>(i);
      ml.partner = static_cast<int>(j);
      bool ok = true;
      for (int k = 0; k < 6; ++k) ok = ok && real(w[2 + k], ml.coef[k]);
      ok = ok && real(w[8], ml.rms) && real(w[9], ml.criterion);
      if (ok) c_.models.push_back(ml);
    } else if (!t.empty()) {
      in_ = part::none;
    }
  }

  ftn6_content c_;
  part in_ = part::none;
  bool title_next_ = false;
  int listing_var_ = 0;
  int model_row_ = 0;
  std::vector<double> vals_;
};

}  // namespace

ftn6_content read_ftn6(std::string_view cp866) {
  ftn6_reader reader;
  for (const std::string& ln : report_lines(cp866)) reader.line(ln);
  return reader.take();
}

}  // namespace gmdh
