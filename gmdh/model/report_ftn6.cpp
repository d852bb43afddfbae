#include "report_ftn6.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "cp866.h"

namespace gmdh {

namespace {

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// A printed real (".30600", "-.65747E-01", "12.482"): false unless the
// whole text is one finite number.
bool real(std::string_view text, double& v) {
  const std::string t = trim(text);
  if (t.empty() || t.size() > 40) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size() && errno == 0 && std::isfinite(v);
}

bool integer(std::string_view text, long& v) {
  const std::string t = trim(text);
  if (t.empty() || t.size() > 12) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtol(t.c_str(), &end, 10);
  return end == t.c_str() + t.size() && errno == 0 && v > INT_MIN && v < INT_MAX;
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
  if (at == std::string_view::npos || !integer(line.substr(at + label.size()), v) || v < 0) return 0;
  return static_cast<int>(v);
}

}  // namespace

ftn6_content read_ftn6(std::string_view cp866) {
  ftn6_content c;
  std::vector<std::string> lines;
  {
    std::string cut(cp866.substr(0, cp866.find('\x1A')));
    std::string text = dosfile::cp866_to_utf8(cut);
    std::size_t b = 0;
    while (b <= text.size()) {
      std::size_t e = text.find('\n', b);
      if (e == std::string::npos) e = text.size();
      std::string ln = text.substr(b, e - b);
      if (!ln.empty() && ln.back() == '\r') ln.pop_back();
      lines.push_back(std::move(ln));
      b = e + 1;
    }
  }

  enum class part { none, data, ranges, order, listing, models } in = part::none;
  bool title_next = false;
  int listing_var = 0, model_row = 0;
  std::vector<double> vals;
  for (const std::string& ln : lines) {
    const std::string t = trim(ln);
    if (title_next && !t.empty()) {
      c.title = t;
      title_next = false;
      continue;
    }
    if (contains(ln, "Программа обрабатывает исходные данные")) {
      title_next = true;
      continue;
    }
    if (contains(ln, "ОСТАНОВ ПО ПЕРЕПОЛНЕНИЮ")) c.overflow = true;
    if (starts_with(t, "число аргументов")) c.m = count_after(t, "число аргументов");
    if (starts_with(t, "количество точек общее")) c.n = count_after(t, "количество точек общее");
    if (starts_with(t, "обучающих")) c.na = count_after(t, "обучающих");
    if (starts_with(t, "проверочных")) c.nb = count_after(t, "проверочных");
    if (starts_with(t, "экзаменационных")) c.nc = count_after(t, "экзаменационных");
    if (starts_with(t, "длина частного описания")) c.l = count_after(t, "длина частного описания");

    if (contains(ln, "Исходные данные-массив x")) {
      in = part::data;
      continue;
    }
    if (starts_with(t, "Значения")) {
      const auto w = words(std::string_view(t).substr(std::string_view("Значения").size()));
      std::array<int, 10> im{};
      bool ok = w.size() == im.size();
      for (std::size_t k = 0; ok && k < w.size(); ++k) {
        long v = 0;
        ok = integer(w[k], v) && v >= -9 && v <= 99;
        im[k] = static_cast<int>(v);
      }
      if (ok) c.im = im;
      continue;
    }
    if (contains(ln, "Индексный массив im")) {
      in = part::none;
      continue;
    }
    if (contains(ln, "X MAX") && contains(ln, "X MIN")) {
      in = part::ranges;
      continue;
    }
    if (starts_with(ln, "   I=")) {
      long v = 0;
      in = part::none;
      if (integer(std::string_view(ln).substr(5), v) && v > 0) {
        listing_var = static_cast<int>(v);
        c.listing[listing_var].clear();
        in = part::listing;
      }
      continue;
    }
    if (starts_with(t, "ПАРА") && contains(t, "КОЭФФИЦИЕНТЫ")) {
      in = part::models;
      model_row = 0;
      continue;
    }
    switch (in) {
      case part::data:
        if (t.empty()) break;
        if (starts_with(t, "параметр X")) {
          long k = 0;
          const std::string_view rest = std::string_view(t).substr(std::string_view("параметр X").size());
          if (integer(rest.substr(0, rest.find('=')), k) && k > 0) c.dropped.push_back(static_cast<int>(k));
          break;
        }
        if (value_line(ln, vals) && !c.data.empty()) {
          c.data.back().insert(c.data.back().end(), vals.begin(), vals.end());
        } else {
          c.names.push_back(t);
          c.data.emplace_back();
        }
        break;
      case part::ranges:
        if (t.empty()) in = part::order;
        break;
      case part::order: {
        if (t.empty()) {
          if (!c.point_order.empty()) in = part::none;
          break;
        }
        for (auto w : words(t)) {
          long v = 0;
          if (!integer(w, v)) {
            in = part::none;
            break;
          }
          c.point_order.push_back(static_cast<int>(v));
        }
        break;
      }
      case part::listing:
        if (value_line(ln, vals))
          c.listing[listing_var].insert(c.listing[listing_var].end(), vals.begin(), vals.end());
        else
          in = part::none;
        break;
      case part::models: {
        if (starts_with(t, "РЯД")) {
          long v = 0;
          model_row = integer(std::string_view(t).substr(std::string_view("РЯД").size()), v) && v > 0
                          ? static_cast<int>(v)
                          : 0;
          break;
        }
        const auto w = words(t);
        long i = 0, j = 0;
        if (w.size() == 10 && model_row > 0 && integer(w[0], i) && integer(w[1], j)) {
          ftn6_model_line ml;
          ml.row = model_row;
          ml.variable = static_cast<int>(i);
          ml.partner = static_cast<int>(j);
          bool ok = true;
          for (int k = 0; k < 6; ++k) ok = ok && real(w[2 + k], ml.coef[k]);
          ok = ok && real(w[8], ml.rms) && real(w[9], ml.criterion);
          if (ok) c.models.push_back(ml);
        } else if (!t.empty()) {
          in = part::none;
        }
        break;
      }
      case part::none:
        break;
    }
  }
  return c;
}

}  // namespace gmdh
