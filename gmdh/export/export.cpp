#include "export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "deck_units.h"
#include "equations.h"
#include "flat_model.h"
#include "model_categories.h"
#include "model_view.h"
#include "number_text.h"
#include "render6.h"
#include "table.h"
#include "xml_text.h"

namespace gmdh::exporting {

namespace {

// ---- The model as a plan of evaluation -------------------------------------

// A value the evaluation refers to: a normalised argument (index into
// plan::args) or the output of a description (index into plan::nodes).
struct ref {
  // What index counts depends on this flag. While make_plan is resolving, an argument's index is
  // its kept variable number; it becomes an index into plan::args only at the end.
  bool argument = true;
  int index = 0;
};

struct argument {
  std::string name;  // the table's name, UTF-8
  int kept = 0;      // kept variable number
  int scale = 0;     // user value = deck value * 10^scale
  double minimum = 0, maximum = 0,
         range = 0;          // deck units, as the engine normalises
  double low = 0, high = 0;  // the fitted range a value is judged by, deck
                             // units (predict --raw's)
  double user_low = 0, user_high = 0;  // the same in the table's units
  bool as_given = false;  // combi's and multi's: taken as given, in the
                          // table's units, not normalised
  int input = 0;          // index into plan::inputs
  // An indicator of a text column's level: the level it is 1 at.
  bool indicator = false;
  std::string level;
  int deck_column = 0;
};

// A value the export takes: a number argument, or a text column whose
// levels make indicator arguments; in the order of their first argument.
struct input {
  std::string name;
  bool text = false;
  std::vector<std::string> levels;  // text: every level the fit saw
  int arg = 0;  // the first argument it makes; -1: the column y[t-D] only
                // added back (plan::level)
};

struct node {
  int row = 0, variable = 0;
  ref u, v;
  std::vector<double> c;  // the L fitted coefficients, normalised units
  // combi's and multi's polynomial instead: c[0] + sum c[k + 1] * the
  // product of terms[k], in the table's units.
  std::vector<std::vector<ref>> terms;
};

// The values a description takes.
std::vector<ref> node_inputs(const node& n) {
  if (n.terms.empty()) return {n.u, n.v};
  std::vector<ref> out;
  for (const auto& t : n.terms) out.insert(out.end(), t.begin(), t.end());
  return out;
}

}  // namespace

struct plan {
  model_view view;             // the names, title and ranges as shown
  std::vector<argument> args;  // increasing kept variable
  std::vector<input> inputs;   // what the export takes
  bool text = false;           // some input is text
  std::vector<node> nodes;     // row by row, variables increasing
  ref final;
  std::string output;  // the output's name
  int output_scale = 0;
  double y_range = 0, y_minimum = 0;
  int l = 0;
  int rows = 0;       // the rows of descriptions
  bool flat = false;  // combi's or multi's: the output as the node gives it
  // A model of a series' difference y[t] - y[t-D]: the index into inputs of
  // y[t-D], added to the model's value as predict adds it (-1: none).
  int level = -1;
};

namespace {

bool has_model(const model& m) {
  if (m.flat) return true;
  const auto& r = m.run;
  // Beyond the run's word, the tables the evaluation reads must be there.
  return r.has_model() && static_cast<int>(r.rows.size()) >= r.kept_rows &&
         static_cast<int>(r.ranges.size()) == r.kept_mp1 && r.l >= 1 &&
         r.l <= 6;
}

// The exports have no way to write infinity or NaN, so such a number stops the export here, before
// literal() would print it.
void need_finite(double v) {
  if (!std::isfinite(v))
    throw input_error{
        "the model holds a number that is not finite; it cannot be exported"};
}

// make_plan's walk through the rows, depth first from the final model: the
// kept variables it reaches, and the descriptions with a memo of (row,
// variable) -> ref.
struct plan_walk {
  const kerun2::run_result& r;
  int mm;  // variables of a row
  std::set<int> kept_used;
  std::map<std::pair<int, int>, ref> memo;
  std::vector<node> nodes;
};

// Variable i of row `row` (row 0: kept variable i itself), its
// descriptions added to the walk.
ref resolve(plan_walk& w, int row, int i) {
  const kerun2::run_result& r = w.r;
  if (i < 1 || i > w.mm)
    throw input_error{"the run's model refers to a variable it does not hold"};
  if (row == 0) {
    w.kept_used.insert(i);
    return {true, i};  // kept number for now
  }
  const auto key = std::make_pair(row, i);
  if (const auto it = w.memo.find(key); it != w.memo.end()) return it->second;
  const auto& vars = r.rows[static_cast<std::size_t>(row - 1)].variables;
  if (static_cast<int>(vars.size()) != w.mm)
    throw input_error{"the run's model is incomplete"};
  const auto& d = vars[static_cast<std::size_t>(i - 1)];
  ref out;
  if (d.partner == 0) {
    out = resolve(w, row - 1, i);
  } else {
    node n;
    n.row = row;
    n.variable = i;
    n.u = resolve(w, row - 1, i);
    n.v = r.design() != 0 ? resolve(w, 0, d.partner)
                          : resolve(w, row - 1, d.partner);
    if (static_cast<int>(d.fitted.size()) < r.l)
      throw input_error{"the run's model is incomplete"};
    n.c.assign(d.fitted.begin(), d.fitted.begin() + r.l);
    for (double c : n.c) need_finite(c);
    w.nodes.push_back(n);
    out = {false, static_cast<int>(w.nodes.size()) - 1};
  }
  w.memo[key] = out;
  return out;
}

// combi's or multi's model: its arguments taken as given, one node of its
// polynomial.
// What argument `a` (deck column `deck_column`, the next of p.args) takes:
// a number of its own, or the text of a column whose level it indicates
// (one input for all of that column's indicators).
void take_input(plan& p, argument& a, const model& m, int deck_column) {
  const model_column& mc =
      m.columns.at(static_cast<std::size_t>(deck_column - 1));
  input in{a.name, false, {}, static_cast<int>(p.args.size())};
  a.deck_column = deck_column;
  if (mc.category >= 0) {
    const model_category& c =
        m.categories.at(static_cast<std::size_t>(mc.category));
    a.indicator = true;
    a.level = mc.level;
    in = {c.column, true, c.levels, static_cast<int>(p.args.size())};
    p.text = true;
  }
  a.input = static_cast<int>(p.inputs.size());
  for (std::size_t j = 0; j < p.inputs.size(); ++j)
    if (in.text && p.inputs[j].text && p.inputs[j].name == in.name)
      a.input = static_cast<int>(j);
  if (a.input == static_cast<int>(p.inputs.size())) p.inputs.push_back(in);
}

plan make_flat_plan(const model& m) {
  const flat_model& f = *m.flat;
  plan p;
  p.view = make_model_view(m);
  p.flat = true;
  p.rows = 1;
  const std::vector<int> used = flat_columns(f);
  std::map<int, int> arg_of_column;
  for (int c : used) {
    const view_variable& shown =
        p.view.kept.at(static_cast<std::size_t>(c - 1));
    argument a;
    a.name = shown.name;
    a.kept = c;
    a.scale = shown.scale;
    a.low = shown.deck_low;
    a.high = shown.deck_high;
    a.user_low = shown.fitted_low;
    a.user_high = shown.fitted_high;
    a.as_given = true;
    need_finite(a.low);
    need_finite(a.high);
    take_input(p, a, m, c);
    arg_of_column[c] = static_cast<int>(p.args.size());
    p.args.push_back(a);
  }
  node n;
  n.row = 1;
  n.variable = 1;
  n.c.push_back(f.intercept);
  need_finite(f.intercept);
  for (std::size_t k = 0; k < f.terms.size(); ++k) {
    std::vector<ref> t;
    for (int c : f.terms[k]) t.push_back({true, arg_of_column.at(c)});
    n.terms.push_back(t);
    n.c.push_back(f.coefficients[k]);
    need_finite(f.coefficients[k]);
  }
  p.nodes.push_back(n);
  p.final = {false, 0};
  p.output =
      p.view.column_names.at(static_cast<std::size_t>(m.run.deck_mp1 - 1));
  p.output_scale = deck_column_scale(m, m.run.deck_mp1);
  return p;
}

// The descriptions the final model needs, as model_output applies them: a
// variable without a partner passes its input of the row below unchanged.
plan make_rows_plan(const model& m) {
  const auto& r = m.run;
  const int mm = r.kept_mp1 - 1;
  plan p;
  p.view = make_model_view(m);
  p.l = r.l;
  p.rows = r.kept_rows;
  std::map<int, int>
      arg_of_kept;  // kept variable -> index into p.args (filled at the end)
  plan_walk walk{r, mm, {}, {}, {}};
  const ref final = resolve(walk, r.kept_rows, r.model_variable);
  const std::set<int>& kept_used = walk.kept_used;
  const std::vector<node>& nodes = walk.nodes;

  for (int k : kept_used) {
    argument a;
    a.kept = k;
    const view_variable& shown =
        p.view.kept.at(static_cast<std::size_t>(k - 1));
    a.name = shown.name;
    a.scale = shown.scale;
    const auto& g = r.ranges[static_cast<std::size_t>(k - 1)];
    a.minimum = g.minimum;
    a.maximum = g.maximum;
    a.range = g.range;
    a.low = shown.deck_low;
    a.high = shown.deck_high;
    a.user_low = shown.fitted_low;
    a.user_high = shown.fitted_high;
    need_finite(a.low);
    need_finite(a.high);
    need_finite(a.minimum);
    need_finite(a.maximum);
    need_finite(a.range);
    take_input(p, a, m, shown.deck_column);
    arg_of_kept[k] = static_cast<int>(p.args.size());
    p.args.push_back(a);
  }
  // Nodes in row order (each refers only to rows below it).
  std::vector<int> order(nodes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return std::make_pair(nodes[a].row, nodes[a].variable) <
           std::make_pair(nodes[b].row, nodes[b].variable);
  });
  std::vector<int> new_index(nodes.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    new_index[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
  const auto fix = [&](ref x) {
    return x.argument
               ? ref{true, arg_of_kept.at(x.index)}
               : ref{false, new_index[static_cast<std::size_t>(x.index)]};
  };
  for (int i : order) {
    node n = nodes[static_cast<std::size_t>(i)];
    n.u = fix(n.u);
    n.v = fix(n.v);
    p.nodes.push_back(n);
  }
  p.final = fix(final);
  const int out_col = r.deck_mp1;
  p.output = p.view.column_names.at(static_cast<std::size_t>(out_col - 1));
  p.output_scale = deck_column_scale(m, out_col);
  const auto& y = r.ranges[static_cast<std::size_t>(mm)];
  p.y_range = y.range;
  p.y_minimum = y.minimum;
  need_finite(p.y_range);
  need_finite(p.y_minimum);
  return p;
}

// A model of a series' difference: y[t-D], the input of that argument
// where the model takes it, else an input of its own after the others.
void add_level(plan& p, const model& m) {
  const int dt = m.series ? difference_term(*m.series) : -1;
  if (dt < 0) return;
  for (const argument& a : p.args)
    if (a.deck_column == dt + 1) p.level = a.input;
  if (p.level >= 0) return;
  p.level = static_cast<int>(p.inputs.size());
  p.inputs.push_back(
      {p.view.column_names.at(static_cast<std::size_t>(dt)), false, {}, -1});
}

plan make_plan(const model& m) {
  if (!has_model(m)) throw input_error{"the run holds no model to export"};
  plan p = m.flat ? make_flat_plan(m) : make_rows_plan(m);
  add_level(p, m);
  return p;
}

// ---- Numbers and texts ----------------------------------------------------

// A double literal every target language reads as a double: the shortest
// decimal that reads back as the same number, with a decimal point or an
// exponent ("5.0", "1e-05", "-2.5").
std::string literal(double v) {
  // Without the suffix a 5 would be an integer in C or SQL, where dividing two integers drops the
  // fraction.
  std::string s = shortest(v);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Characters that must not reach a comment as they are: control characters
// (a line break would end the comment), the line and paragraph separators,
// the byte order mark and the characters that reorder text on screen.
bool hidden_character(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0x061C ||
         cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

std::string code_point_text(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "<U+%04X>", static_cast<unsigned>(cp));
  return buf;
}

// Text made safe for one comment line: hidden characters and invalid UTF-8
// written as <U+XXXX> and <0xNN>.
std::string comment_safe(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t len = text::decode_utf8(s, i, cp);
    if (len == 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<0x%02X>",
                    static_cast<unsigned>(static_cast<unsigned char>(s[i])));
      out += buf;
      ++i;
      continue;
    }
    if (hidden_character(cp))
      out += code_point_text(cp);
    else
      out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// Replaces every occurrence of `from` by `to`.
std::string replace_all(std::string s, std::string_view from,
                        std::string_view to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again, and doubling a quote comes to an end. `from` must not be empty.
  for (std::size_t at = s.find(from); at != std::string::npos;
       at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A string literal for Python or R: ASCII as it is (quote and backslash
// escaped), control characters as \xNN (R: \u00NN, for R refuses \x and \u
// in one string), everything else as \uXXXX or \UXXXXXXXX (an invalid byte
// as U+FFFD).
std::string unicode_literal(std::string_view s, bool r = false) {
  std::string out = "\"";
  char buf[16];
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t len = text::decode_utf8(s, i, cp);
    if (len == 0) cp = 0xFFFD, len = 1;
    i += len;
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (cp < 0x80) {
      std::snprintf(buf, sizeof buf, r ? "\\u%04x" : "\\x%02x",
                    static_cast<unsigned>(cp));
      out += buf;
    } else if (cp < 0x10000) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
      out += buf;
    }
  }
  return out + "\"";
}

// A C string literal: printable ASCII but " \ ? as it is, every other byte
// as a three-digit octal escape.
std::string c_literal(std::string_view s) {
  // Works on bytes, so a UTF-8 name keeps its value: é, the bytes C3 A9, becomes \303\251. An
  // octal escape ends after three digits at the latest, whereas a hex escape would swallow hex
  // digits that follow; the question mark is escaped to keep trigraphs from forming.
  std::string out = "\"";
  char buf[8];
  for (unsigned char ch : s) {
    if (ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\' && ch != '?') {
      out += static_cast<char>(ch);
    } else {
      std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(ch));
      out += buf;
    }
  }
  return out + "\"";
}

// A quoted SQL identifier (SQLite, PostgreSQL): a quote inside is doubled.
std::string sql_identifier(std::string_view s) {
  return "\"" + replace_all(std::string{s}, "\"", "\"\"") + "\"";
}

// A quoted SQL string: a quote inside is doubled.
std::string sql_string(std::string_view s) {
  return "'" + replace_all(std::string{s}, "'", "''") + "'";
}

// Latin letters for a Cyrillic one (the package's own alphabet), empty for
// another character.
std::string latin_letters(char32_t cp) {
  // Both tables follow the code points, 32 letters each from U+0410 and U+0430: U+0436 has index 6
  // and gives "zh". The hard and soft signs are empty, so identifiers() treats them like any other
  // unusable character. Yo lies outside the two blocks and is handled apart.
  static const char* lower[32] = {
      "a",  "b",  "v",  "g",    "d", "e", "zh", "z", "i",  "y", "k",
      "l",  "m",  "n",  "o",    "p", "r", "s",  "t", "u",  "f", "kh",
      "ts", "ch", "sh", "shch", "",  "y", "",   "e", "yu", "ya"};
  static const char* upper[32] = {
      "A",  "B",  "V",  "G",    "D", "E", "Zh", "Z", "I",  "Y", "K",
      "L",  "M",  "N",  "O",    "P", "R", "S",  "T", "U",  "F", "Kh",
      "Ts", "Ch", "Sh", "Shch", "",  "Y", "",   "E", "Yu", "Ya"};
  if (cp >= 0x410 && cp < 0x430) return upper[cp - 0x410];
  if (cp >= 0x430 && cp < 0x450) return lower[cp - 0x430];
  if (cp == 0x401) return "Yo";
  if (cp == 0x451) return "yo";
  return {};
}

bool ascii_letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// ---- The header every export begins with ----------------------------------

// Whether deck column `c` is y[t-D] taken only to be added back.
bool level_only(const plan& p, int c) {
  return p.level >= 0 && p.inputs[static_cast<std::size_t>(p.level)].arg < 0 &&
         p.inputs[static_cast<std::size_t>(p.level)].name ==
             p.view.column_names.at(static_cast<std::size_t>(c - 1));
}

std::vector<std::string> header_lines(const model& m, const plan& p,
                                      const writer_options& o,
                                      const language& lang) {
  std::vector<std::string> h;
  const auto& r = m.run;
  h.push_back("The final model of the gmdh run \"" + o.run + "\" as " +
              std::string{lang.title} + ".");
  if (!p.view.title.empty()) h.push_back("Title: " + p.view.title);
  h.push_back("Table: " +
              (m.table_file.empty() ? std::string("(the run's column files)")
                                    : "\"" + m.table_file + "\"") +
              "; output \"" + p.output + "\".");
  std::string names;
  for (std::size_t k = 0; k < p.inputs.size(); ++k)
    names += (k ? ", " : "") + ("\"" + p.inputs[k].name + "\"");
  h.push_back("Arguments the model uses, in the order it takes them: " + names +
              ".");
  if (p.level >= 0)
    h.push_back("The model is of " + difference_words(*m.series) +
                "; the export gives its value plus \"" +
                p.inputs[static_cast<std::size_t>(p.level)].name + "\".");
  std::set<int> used;
  for (const auto& a : p.args) used.insert(a.kept);
  std::string unused;
  for (int c = 1; c < r.deck_mp1; ++c) {
    const int k =
        c <= static_cast<int>(r.deck_columns.size())
            ? r.deck_columns[static_cast<std::size_t>(c - 1)].kept_index
            : 0;
    if ((k == 0 || !used.count(k)) && !level_only(p, c))
      unused +=
          (unused.empty() ? "" : ", ") +
          ("\"" + p.view.column_names.at(static_cast<std::size_t>(c - 1)) +
           "\"");
  }
  if (!unused.empty())
    h.push_back("Columns of the table the model does not use: " + unused + ".");
  h.push_back(
      "Fitted range (the training and checking points), in the table's units:");
  for (const input& in : p.inputs) {
    if (in.arg < 0) {
      h.push_back("  \"" + in.name + "\": added back, not judged by a range");
      continue;
    }
    if (!in.text) {
      const argument& a = p.args[static_cast<std::size_t>(in.arg)];
      h.push_back("  \"" + a.name + "\": " + shortest(a.user_low) + " to " +
                  shortest(a.user_high));
      continue;
    }
    std::string levels;
    for (const std::string& l : in.levels)
      levels += (levels.empty() ? "\"" : ", \"") + l + "\"";
    h.push_back("  \"" + in.name + "\": text, the levels " + levels);
  }
  if (p.text) {
    h.push_back(
        "A text argument enters as indicators, 1 where its text is the "
        "level and 0 else;");
    h.push_back(
        "a level the fit never saw counts as the reference level and is "
        "named as outside.");
  }
  h.push_back(
      "A value outside its fitted range is an extrapolation: a GMDH polynomial "
      "is not to be");
  h.push_back("trusted there.");
  if (p.flat) {
    const flat_model& f = *m.flat;
    h.push_back(
        std::string{"One polynomial in the arguments, found by "} +
        algorithm_name(f.algorithm) + " over " +
        (f.basis == "powers"
             ? "the powers 1.." + std::to_string(f.degree) + " of the argument"
             : "the " + f.basis + " basis") +
        ", its coefficients in the table's units.");
    h.push_back(
        "The arithmetic is that of `gmdh predict --raw`: values as given.");
    return h;
  }
  static const char* terms[6] = {"1", "u", "v", "u*v", "u*u", "v*v"};
  std::string t;
  for (int k = 0; k < r.l && k < 6; ++k)
    t += (k ? ", " : "") + std::string(terms[k]);
  h.push_back(std::to_string(r.kept_rows) +
              (r.kept_rows == 1 ? " row" : " rows") +
              " of partial descriptions with the terms " + t +
              "; design option " + std::to_string(r.design()) + ".");
  h.push_back(
      "The arithmetic is that of `gmdh predict --raw`: values as given, not "
      "rounded to the");
  h.push_back("deck's six characters.");
  return h;
}

std::string comment_block(const std::vector<std::string>& lines,
                          const std::string& lead) {
  std::string out;
  for (const auto& l : lines) {
    const std::string safe = comment_safe(l);
    // An empty line gets the lead without its trailing blank, "# " becoming "#", so no line ends
    // in a space.
    out += safe.empty() ? lead.substr(0, lead.find_last_not_of(' ') + 1)
                        : lead + safe;
    out += '\n';
  }
  return out;
}

// ---- Expressions ----------------------------------------------------------

// The deck value of argument `a` from its user value `value`.
std::string deck_value(const argument& a, const std::string& value) {
  // The power is taken of the absolute scale, because 100.0 is exact as a double and 0.01 is not.
  // The result has no parentheses of its own, so callers may put it only beside operators that
  // bind less tightly, such as minus or a comparison.
  if (a.scale == 0) return value;
  const std::string ten = literal(power_of_ten(std::abs(a.scale)));
  return value + (a.scale > 0 ? " / " : " * ") + ten;
}

std::string normalised_expr(const argument& a, const std::string& value) {
  if (a.as_given) return value;
  return "(" + deck_value(a, value) + " - " + literal(a.minimum) + ") / " +
         literal(a.range);
}

// c1 + c2*u + c3*v + c4*(u*v) + c5*(u*u) + c6*(v*v), the first L terms,
// summed from the left as the engine sums them; a polynomial's terms as
// c[k + 1] * (x * y * ...), the product from its first factor.  `name`
// gives each value's name.
template <class Name>
std::string description_expr(const node& n, const Name& name) {
  if (!n.terms.empty()) {
    std::string s = literal(n.c[0]);
    for (std::size_t k = 0; k < n.terms.size(); ++k) {
      const double c = n.c[k + 1];
      std::string t = name(n.terms[k][0]);
      for (std::size_t i = 1; i < n.terms[k].size(); ++i)
        t += " * " + name(n.terms[k][i]);
      if (n.terms[k].size() > 1) t = "(" + t + ")";
      s += std::signbit(c) ? " - " : " + ";
      s += literal(std::fabs(c)) + " * " + t;
    }
    return s;
  }
  const std::string u = name(n.u), v = name(n.v);
  const std::string terms[6] = {"",
                                u,
                                v,
                                "(" + u + " * " + v + ")",
                                "(" + u + " * " + u + ")",
                                "(" + v + " * " + v + ")"};
  std::string s = literal(n.c[0]);
  for (std::size_t k = 1; k < n.c.size(); ++k) {
    const double c = n.c[k];
    s += std::signbit(c) ? " - " : " + ";
    s += literal(std::fabs(c)) + " * " + terms[k];
  }
  return s;
}

// The output in the table's units from the final value w.
std::string output_expr(const plan& p, const std::string& w) {
  if (p.flat) return w;
  std::string s = w + " * " + literal(p.y_range) + " + " + literal(p.y_minimum);
  if (p.output_scale == 0) return s;
  return "(" + s + ")" + (p.output_scale > 0 ? " * " : " / ") +
         literal(power_of_ten(std::abs(p.output_scale)));
}

// What an export returns: the output `out` in the table's units, plus
// `level` (y[t-D] as given) for a model of a difference, added last as
// predict adds it.
std::string returned_expr(const plan& p, const std::string& out,
                          const std::string& level) {
  return p.level < 0 ? out : out + " + " + level;
}

std::string z_name(const node& n) {
  return "z" + std::to_string(n.row) + "_" + std::to_string(n.variable);
}

// The name of a value in a language whose locals are `prefix` + x<k> or
// z<r>_<i>.
std::string local_name(const plan& p, const ref& x, const std::string& prefix) {
  // Arguments are numbered from 1 in the exported text though index starts at 0, so args[0] is x1.
  if (x.argument) return prefix + "x" + std::to_string(x.index + 1);
  return prefix + z_name(p.nodes[static_cast<std::size_t>(x.index)]);
}

// "  name = expression" lines of the descriptions, for languages with
// assignment statements.
std::string description_statements(const plan& p, const std::string& prefix,
                                   const std::string& indent,
                                   const std::string& assign,
                                   const std::string& end) {
  std::string out;
  for (std::size_t i = 0; i < p.nodes.size(); ++i) {
    const node& n = p.nodes[i];
    out += indent + local_name(p, {false, static_cast<int>(i)}, prefix) +
           assign +
           description_expr(
               n, [&](const ref& x) { return local_name(p, x, prefix); }) +
           end + "\n";
  }
  return out;
}

std::string map_comment(const plan& p, const std::vector<std::string>& ids,
                        const std::string& what) {
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < p.inputs.size(); ++k)
    if (ids[k] != p.inputs[k].name)
      lines.push_back("  \"" + p.inputs[k].name + "\" -> " + ids[k]);
  if (lines.empty()) return {};
  lines.insert(lines.begin(), "Names that are not identifiers, and the " +
                                  what + " they became:");
  return comment_block(lines, "# ");
}

std::vector<std::string> arg_names(const plan& p) {
  std::vector<std::string> n;
  for (const input& in : p.inputs) n.push_back(in.name);
  return n;
}

// The value argument `a` takes, in a language's words: `value` the input's
// value; an indicator's is `indicator(value, level)`.
template <class Indicator>
std::string arg_value(const argument& a, const std::string& value,
                      const Indicator& indicator) {
  return a.indicator ? indicator(value, a.level) : value;
}

// ---- Python ---------------------------------------------------------------

std::string python(const model& m, const plan& p, const writer_options& o,
                   const language& lang) {
  const auto ids = identifiers(arg_names(p), lang);
  std::string s;
  s += "# A gmdh model exported as Python: predict() and "
       "outside_fitted_range().\n";
  s += "# Plain floats, no imports; values are taken in the order of "
       "ARGUMENTS.\n#\n";
  s += comment_block(header_lines(m, p, o, lang), "# ");
  const std::string map = map_comment(p, ids, "parameter names");
  if (!map.empty()) s += "#\n" + map;
  s += "\nARGUMENTS = [";
  for (std::size_t k = 0; k < p.inputs.size(); ++k)
    s += (k ? ", " : "") + unicode_literal(p.inputs[k].name);
  s += "]\nOUTPUT = " + unicode_literal(p.output) + "\n";
  s += "# The fitted range of each argument in the table's units, in the order "
       "of ARGUMENTS.\n";
  if (p.text)
    s += "# A text argument's is the tuple of the levels the fit saw.\n";
  if (p.level >= 0 && p.inputs[static_cast<std::size_t>(p.level)].arg < 0)
    s += "# The value only added back has None.\n";
  s += "FITTED_RANGE = [";
  for (std::size_t k = 0; k < p.inputs.size(); ++k) {
    const input& in = p.inputs[k];
    if (in.arg < 0) {
      s += (k ? ", " : "") + std::string{"None"};
      continue;
    }
    const argument& a = p.args[static_cast<std::size_t>(in.arg)];
    std::string range;
    if (in.text) {
      for (const std::string& l : in.levels)
        range += (range.empty() ? "" : ", ") + unicode_literal(l);
    } else {
      range = literal(a.user_low) + ", " + literal(a.user_high);
    }
    s += (k ? ", " : "") + ("(" + range + ")");
  }
  s += "]\n";
  std::string params;
  for (std::size_t k = 0; k < ids.size(); ++k)
    params += (k ? ", " : "") + ids[k];

  s += "\n\ndef predict(" + params + "):\n";
  s += "    \"\"\"The model's output at one point (the arguments in the order "
       "of ARGUMENTS).\"\"\"\n";
  const auto python_indicator = [](const std::string& v,
                                   const std::string& level) {
    return "(1.0 if " + v + " == " + unicode_literal(level) + " else 0.0)";
  };
  for (std::size_t k = 0; k < p.args.size(); ++k)
    s +=
        "    _x" + std::to_string(k + 1) + " = " +
        normalised_expr(
            p.args[k],
            arg_value(p.args[k], ids[static_cast<std::size_t>(p.args[k].input)],
                      python_indicator)) +
        "\n";
  s += description_statements(p, "_", "    ", " = ", "");
  s +=
      "    return " +
      returned_expr(p, output_expr(p, local_name(p, p.final, "_")),
                    p.level < 0 ? "" : ids[static_cast<std::size_t>(p.level)]) +
      "\n";

  s += "\n\ndef outside_fitted_range(" + params + "):\n";
  s += "    \"\"\"The names (from ARGUMENTS) of the arguments outside their "
       "fitted range.\"\"\"\n";
  s += "    _outside = []\n";
  for (std::size_t k = 0; k < p.inputs.size(); ++k) {
    if (p.inputs[k].arg < 0) continue;  // y[t-D], not judged
    const auto& a = p.args[static_cast<std::size_t>(p.inputs[k].arg)];
    if (p.inputs[k].text) {
      s += "    if " + ids[k] + " is not None and " + ids[k] +
           " not in FITTED_RANGE[" + std::to_string(k) + "]:\n";
      s += "        _outside.append(ARGUMENTS[" + std::to_string(k) + "])\n";
      continue;
    }
    s += "    _d = " + deck_value(a, ids[k]) + "\n";
    s +=
        "    if _d < " + literal(a.low) + " or _d > " + literal(a.high) + ":\n";
    s += "        _outside.append(ARGUMENTS[" + std::to_string(k) + "])\n";
  }
  s += "    return _outside\n";
  return s;
}

// ---- R --------------------------------------------------------------------

std::string r_language(const model& m, const plan& p, const writer_options& o,
                       const language& lang) {
  std::string s;
  s += "# A gmdh model exported as R: gmdh_predict(df) and "
       "gmdh_outside_fitted_range(df),\n";
  s += "# vectorised over the columns of a data frame with the table's own "
       "column names\n";
  s += "# (read.csv(..., check.names = FALSE) keeps them).\n#\n";
  s += comment_block(header_lines(m, p, o, lang), "# ");
  s += "\ngmdh_column <- function(df, name) {\n";
  s += "  v <- df[[name]]\n";
  s += "  if (is.null(v)) stop(\"the data frame has no column \", dQuote(name, "
       "FALSE))\n";
  s += "  as.numeric(v)\n";
  s += "}\n";
  if (p.text) {
    s += "\n# A text column's cells, blanks around them dropped.\n";
    s += "gmdh_text <- function(df, name) {\n";
    s += "  v <- df[[name]]\n";
    s += "  if (is.null(v)) stop(\"the data frame has no column \", "
         "dQuote(name, FALSE))\n";
    s += "  v <- trimws(as.character(v), whitespace = \"[ \\t]\")\n";
    s += "  v[v %in% c(\"\", \".\", \"?\") | toupper(v) %in% c(\"NA\", "
         "\"NAN\")] <- NA\n";
    s += "  v\n";
    s += "}\n";
  }
  s += "\ngmdh_predict <- function(df) {\n";
  const auto r_indicator = [](const std::string& v, const std::string& level) {
    return "ifelse(" + v + " == " + unicode_literal(level, true) + ", 1, 0)";
  };
  for (std::size_t k = 0; k < p.args.size(); ++k) {
    const argument& a = p.args[k];
    const std::string name =
        unicode_literal(p.inputs[static_cast<std::size_t>(a.input)].name, true);
    s +=
        "  .x" + std::to_string(k + 1) + " <- " +
        normalised_expr(
            a, arg_value(a,
                         (a.indicator ? "gmdh_text(df, " : "gmdh_column(df, ") +
                             name + ")",
                         r_indicator)) +
        "\n";
  }
  s += description_statements(p, ".", "  ", " <- ", "");
  s += "  " +
       returned_expr(
           p, output_expr(p, local_name(p, p.final, ".")),
           p.level < 0
               ? ""
               : "gmdh_column(df, " +
                     unicode_literal(
                         p.inputs[static_cast<std::size_t>(p.level)].name,
                         true) +
                     ")") +
       "\n";
  s += "}\n";
  s += "\n# One text per row: the names of the arguments outside their fitted "
       "range,\n";
  s += "# separated by \", \"; an empty string when all are inside.\n";
  s += "gmdh_outside_fitted_range <- function(df) {\n";
  s += std::string{"  outside <- character(length("} +
       (p.inputs[0].text ? "gmdh_text" : "gmdh_column") + "(df, " +
       unicode_literal(p.inputs[0].name, true) + ")))\n";
  for (const input& in : p.inputs) {
    if (in.arg < 0) continue;  // y[t-D], not judged
    const argument& a = p.args[static_cast<std::size_t>(in.arg)];
    const std::string name = unicode_literal(in.name, true);
    if (in.text) {
      std::string levels;
      for (const std::string& l : in.levels)
        levels += (levels.empty() ? "" : ", ") + unicode_literal(l, true);
      s += "  .t <- gmdh_text(df, " + name + ")\n";
      s += "  .hit <- !is.na(.t) & !(.t %in% c(" + levels + "))\n";
      s += "  outside <- ifelse(.hit, ifelse(outside == \"\", " + name +
           ", paste0(outside, \", \", " + name + ")), outside)\n";
      continue;
    }
    s += "  .d <- " + deck_value(a, "gmdh_column(df, " + name + ")") + "\n";
    s += "  .hit <- !is.na(.d) & (.d < " + literal(a.low) + " | .d > " +
         literal(a.high) + ")\n";
    s += "  outside <- ifelse(.hit, ifelse(outside == \"\", " + name +
         ", paste0(outside, \", \", " + name + ")), outside)\n";
  }
  s += "  outside\n";
  s += "}\n";
  return s;
}

// ---- C --------------------------------------------------------------------

std::string c_language(const model& m, const plan& p, const writer_options& o,
                       const language& lang) {
  const auto ids = identifiers(arg_names(p), lang);
  std::string s;
  std::vector<std::string> lines{
      "A gmdh model exported as a C99 header: gmdh_predict() and",
      "gmdh_outside_fitted_range(), over doubles, without allocation.",
      "Compile without -ffast-math (and with -ffp-contract=off for the same "
      "last",
      "bits as gmdh).", ""};
  for (auto& l : header_lines(m, p, o, lang)) lines.push_back(l);
  lines.push_back("");
  lines.push_back("x[] holds the arguments in this order:");
  for (std::size_t k = 0; k < p.inputs.size(); ++k)
    lines.push_back((p.inputs[k].text ? "  s[" : "  x[") + std::to_string(k) +
                    "] (GMDH_ARG_" + ids[k] + ") \"" + p.inputs[k].name + "\"" +
                    (p.inputs[k].text
                         ? ": its text, x[" + std::to_string(k) +
                               "] unused (s[k] unused for a number)"
                         : std::string{}));
  s += "/*\n";
  for (const auto& l : lines) {
    // Nothing inside may end the comment.
    std::string safe =
        replace_all(replace_all(comment_safe(l), "*/", "* /"), "??", "? ?");
    s += safe.empty() ? " *\n" : " * " + safe + "\n";
  }
  s += " */\n";
  s += "#ifndef GMDH_MODEL_H\n#define GMDH_MODEL_H\n\n";
  if (p.text) s += "#include <string.h>\n\n";
  s +=
      "#define GMDH_ARGUMENT_COUNT " + std::to_string(p.inputs.size()) + "\n\n";
  s += "enum {\n";
  for (std::size_t k = 0; k < p.inputs.size(); ++k)
    s += "  GMDH_ARG_" + ids[k] + " = " + std::to_string(k) +
         (k + 1 < p.inputs.size() ? ",\n" : "\n");
  s += "};\n\n";
  s += "#if defined(__GNUC__)\n#define GMDH_MAYBE_UNUSED "
       "__attribute__((unused))\n#else\n"
       "#define GMDH_MAYBE_UNUSED\n#endif\n\n";
  s += "/* The table's names of the arguments, UTF-8. */\n";
  s += "static const char *const gmdh_argument_names[GMDH_ARGUMENT_COUNT] "
       "GMDH_MAYBE_UNUSED = {\n";
  for (std::size_t k = 0; k < p.inputs.size(); ++k)
    s += "  " + c_literal(p.inputs[k].name) +
         (k + 1 < p.inputs.size() ? ",\n" : "\n");
  s += "};\n\n";
  // With text arguments each function takes their texts too: s[k] for
  // argument k (a null pointer: missing).
  const std::string texts = p.text ? ", const char *const s[]" : "";
  s += "/* The model's output at one point. */\n";
  s += "static double gmdh_predict(const double x[]" + texts +
       ") GMDH_MAYBE_UNUSED;\n";
  s += "/* Sets names[0..n-1] to the names of the n arguments outside their "
       "fitted\n"
       "   range and returns n (names has room for GMDH_ARGUMENT_COUNT). */\n";
  s += "static int gmdh_outside_fitted_range(const double x[]" + texts +
       ", const char "
       "*names[]) GMDH_MAYBE_UNUSED;\n\n";
  s += "static double gmdh_predict(const double x[]" + texts + ") {\n";
  const auto c_indicator = [](const std::string& v, const std::string& level) {
    return "(" + v + " != 0 && strcmp(" + v + ", " + c_literal(level) +
           ") == 0 ? 1.0 : 0.0)";
  };
  for (std::size_t k = 0; k < p.args.size(); ++k) {
    const argument& a = p.args[k];
    const std::string at = "[" + std::to_string(a.input) + "]";
    s += "  const double x" + std::to_string(k + 1) + " = " +
         normalised_expr(
             a, arg_value(a, (a.indicator ? "s" : "x") + at, c_indicator)) +
         ";\n";
  }
  s += description_statements(p, "", "  const double ", " = ", ";");
  s += "  return " +
       returned_expr(p, output_expr(p, local_name(p, p.final, "")),
                     "x[" + std::to_string(p.level) + "]") +
       ";\n";
  s += "}\n\n";
  s += "static int gmdh_outside_fitted_range(const double x[]" + texts +
       ", const char "
       "*names[]) {\n";
  s += "  int n = 0;\n";
  for (std::size_t k = 0; k < p.inputs.size(); ++k) {
    if (p.inputs[k].arg < 0) continue;  // y[t-D], not judged
    const auto& a = p.args[static_cast<std::size_t>(p.inputs[k].arg)];
    if (p.inputs[k].text) {
      const std::string v = "s[" + std::to_string(k) + "]";
      s += "  if (" + v + " != 0";
      for (const std::string& l : p.inputs[k].levels)
        s += " && strcmp(" + v + ", " + c_literal(l) + ") != 0";
      s += ") names[n++] = gmdh_argument_names[" + std::to_string(k) + "];\n";
      continue;
    }
    s += "  {\n    const double d = " +
         deck_value(a, "x[" + std::to_string(k) + "]") + ";\n";
    s += "    if (d < " + literal(a.low) + " || d > " + literal(a.high) +
         ") names[n++] = gmdh_argument_names[" + std::to_string(k) +
         "];\n  }\n";
  }
  s += "  return n;\n}\n\n#endif\n";
  return s;
}

// ---- SQL ------------------------------------------------------------------

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string default_sql_table(const model& m) {
  // "runs/Yield.v2.csv" gives Yield.v2: the directory and the last extension go. A dot in first
  // place is kept as part of the name, and an empty rest gives "data".
  std::string f = m.table_file;
  const auto slash = f.find_last_of('/');
  if (slash != std::string::npos) f = f.substr(slash + 1);
  const auto dot = f.rfind('.');
  if (dot != std::string::npos && dot > 0) f = f.substr(0, dot);
  return f.empty() ? std::string("data") : f;
}

// SQL text as its lines, joined only when the text is made.
using sql_lines = std::vector<std::string>;

// "SELECT a,", "       b", ...: one column a line.
sql_lines select_lines(const std::vector<std::string>& cols) {
  sql_lines out;
  for (std::size_t k = 0; k < cols.size(); ++k)
    out.push_back((k == 0 ? "SELECT " : "       ") + cols[k] +
                  (k + 1 < cols.size() ? "," : ""));
  return out;
}

// Appends `inner` to `out` as a nested query: `open` before its first line,
// every further line indented by two, `close` after its last.
void append_nested(sql_lines& out, const std::string& open,
                   const sql_lines& inner, const std::string& close) {
  for (std::size_t k = 0; k < inner.size(); ++k)
    out.push_back((k == 0 ? open : "  ") + inner[k]);
  out.back() += close;
}

std::string sql(const model& m, const plan& p, const writer_options& o,
                const language& lang) {
  const std::string table =
      o.sql_table.empty() ? default_sql_table(m) : o.sql_table;
  std::string s;
  std::vector<std::string> lines{
      "A gmdh model exported as SQL (SQLite, PostgreSQL): one SELECT over the "
      "table",
      "\"" + table + "\" that adds the model's output as a column.", ""};
  for (auto& l : header_lines(m, p, o, lang)) lines.push_back(l);
  s += comment_block(lines, "-- ");
  // The evaluation as nested single-row selects: level 0 the normalised
  // arguments, level R the descriptions of row R; each level passes on what
  // the levels above it still need.
  const int rows = p.rows;
  std::string prefix = "gmdh_level";
  for (bool clash = true; clash;) {
    clash = false;
    for (int r = 0; r <= rows; ++r)
      if (lower_ascii(prefix + std::to_string(r)) == lower_ascii(table))
        clash = true;
    if (clash) prefix += "_";
  }
  const auto name = [&](const ref& x) {
    return sql_identifier(local_name(p, x, ""));
  };
  // Last level at which each value is used (the final value: rows + 1).
  std::map<std::pair<bool, int>, int> last_use;
  const auto use = [&](const ref& x, int level) {
    auto& l = last_use[{x.argument, x.index}];
    l = std::max(l, level);
  };
  for (const auto& n : p.nodes)
    for (const ref& x : node_inputs(n)) use(x, n.row);
  use(p.final, rows + 1);
  const auto defined_at = [&](const ref& x) {
    return x.argument ? 0 : p.nodes[static_cast<std::size_t>(x.index)].row;
  };
  // The text is kept as its lines until the end: nesting indents each line,
  // and a line break inside a quoted name (which SQL keeps as part of the
  // name) is not one of them.
  std::vector<sql_lines> level(static_cast<std::size_t>(rows + 1));
  {
    std::vector<std::string> cols;
    for (std::size_t k = 0; k < p.args.size(); ++k) {
      const argument& a = p.args[k];
      const std::string column =
          sql_identifier(table) + "." +
          sql_identifier(p.inputs[static_cast<std::size_t>(a.input)].name);
      // An indicator: NULL where the text is missing, as predict leaves it.
      const std::string v =
          a.indicator
              ? "(CASE WHEN " + column + " IS NULL THEN NULL WHEN " + column +
                    " = " + sql_string(a.level) + " THEN 1.0 ELSE 0.0 END)"
              : "CAST(" + column + " AS DOUBLE PRECISION)";
      cols.push_back(normalised_expr(a, v) + " AS " +
                     name({true, static_cast<int>(k)}));
    }
    level[0] = select_lines(cols);
  }
  for (int r = 1; r <= rows; ++r) {
    std::vector<std::string> cols;
    for (const auto& [key, last] : last_use) {
      const ref x{key.first, key.second};
      if (defined_at(x) < r && last > r) cols.push_back(name(x));
    }
    for (std::size_t i = 0; i < p.nodes.size(); ++i) {
      const node& n = p.nodes[i];
      if (n.row != r) continue;
      cols.push_back(description_expr(n, name) + " AS " +
                     name({false, static_cast<int>(i)}));
    }
    if (cols.empty())
      cols.push_back("0.0 AS " + sql_identifier("gmdh_nothing"));
    level[static_cast<std::size_t>(r)] = select_lines(cols);
  }
  sql_lines inner = level[0];
  for (int r = 1; r <= rows; ++r) {
    sql_lines outer = level[static_cast<std::size_t>(r)];
    append_nested(outer, "FROM (", inner,
                  ") AS " + sql_identifier(prefix + std::to_string(r - 1)));
    inner = std::move(outer);
  }
  sql_lines value{
      "(SELECT " +
      returned_expr(
          p, output_expr(p, name(p.final)),
          p.level < 0
              ? ""
              : "CAST(" + sql_identifier(table) + "." +
                    sql_identifier(
                        p.inputs[static_cast<std::size_t>(p.level)].name) +
                    " AS DOUBLE PRECISION)")};
  append_nested(value, "FROM (", inner,
                ") AS " + sql_identifier(prefix + std::to_string(rows)) + ")");
  s += "\nSELECT *,\n";
  for (const auto& l : value) s += "  " + l + "\n";
  s.pop_back();
  s += " AS " + sql_identifier(p.output + " (model)") + "\nFROM " +
       sql_identifier(table) + ";\n";
  return s;
}

// ---- Spreadsheet ----------------------------------------------------------

// Column letters of a spreadsheet: A..Z, AA.. (0-based).
std::string column_letters(std::size_t c) {
  std::string s;
  // The letters act as digits from 1 to 26 with no zero, hence the c - 1 in both steps. Index 27
  // becomes 28, gives B, leaves 1 and gives A: column AB.
  ++c;
  while (c > 0) {
    s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
    c = (c - 1) / 26;
  }
  return s;
}

std::string formula_string(std::string_view s) {
  return "\"" + replace_all(std::string{s}, "\"", "\"\"") + "\"";
}

// Text for an attribute: tab, line feed and carriage return as character
// references, which XML keeps (as they are, a reader turns them into
// blanks); the rest as text::escape makes it.
std::string attribute_text(std::string_view s) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = s.find_first_of("\t\n\r"); at != std::string::npos;
       at = s.find_first_of("\t\n\r", from)) {
    out += text::escape(s.substr(from, at - from));
    out += s[at] == '\t' ? "&#9;" : s[at] == '\n' ? "&#10;" : "&#13;";
    from = at + 1;
  }
  return out + text::escape(s.substr(from));
}

std::string text_cell(const std::string& text) {
  return "<table:table-cell office:value-type=\"string\"><text:p>" +
         text::escape(text) + "</text:p></table:table-cell>";
}

std::string formula_cell(const std::string& formula, bool text) {
  return std::string("<table:table-cell table:formula=\"") +
         attribute_text("of:=" + formula) + "\" office:value-type=\"" +
         (text ? "string" : "float") + "\"/>";
}

std::string spreadsheet(const model& m, const plan& p, const writer_options& o,
                        const language& lang) {
  // Columns: the arguments, their normalised values, the descriptions, the
  // output, the arguments outside their fitted range.
  const std::size_t na = p.args.size();
  const std::size_t ni = p.inputs.size();
  std::vector<std::string> head;
  for (const input& in : p.inputs) head.push_back(in.name);
  for (std::size_t k = 0; k < na; ++k)
    head.push_back("x" + std::to_string(k + 1) + " (" + p.args[k].name +
                   (p.flat ? ")" : " normalised)"));
  for (const auto& n : p.nodes) head.push_back(z_name(n));
  head.push_back(p.output + " (model)");
  head.push_back("outside fitted range");

  std::string x;
  x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<office:document "
       "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
       "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
       "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
       "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" "
       "office:version=\"1.2\" "
       "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n";
  x += "<office:body><office:spreadsheet>\n";
  x += "<table:table table:name=\"model\">\n<table:table-row>";
  for (const auto& h : head) x += text_cell(h);
  x += "</table:table-row>\n";
  const std::size_t n_rows = o.rows.empty() ? 1 : o.rows.size();
  for (std::size_t row = 0; row < n_rows; ++row) {
    const std::string r = std::to_string(row + 2);
    const auto cell = [&](std::size_t col) {
      return "[." + column_letters(col) + r + "]";
    };
    const auto ref_cell = [&](const ref& v) {
      return cell(v.argument ? ni + static_cast<std::size_t>(v.index)
                             : ni + na + static_cast<std::size_t>(v.index));
    };
    x += "<table:table-row>";
    for (std::size_t k = 0; k < ni; ++k) {
      const double v = o.rows.empty() || k >= o.rows[row].size()
                           ? std::nan("")
                           : o.rows[row][k];
      const std::string text =
          p.inputs[k].text && row < o.texts.size() && k < o.texts[row].size()
              ? o.texts[row][k]
              : std::string{};
      if (!text.empty())
        x += text_cell(text);
      else if (std::isfinite(v))
        x += "<table:table-cell office:value-type=\"float\" office:value=\"" +
             literal(v) + "\"><text:p>" + shortest(v) +
             "</text:p></table:table-cell>";
      else
        x += "<table:table-cell/>";
    }
    const auto sheet_indicator = [](const std::string& v,
                                    const std::string& level) {
      return "IF(EXACT(" + v + ";" + formula_string(level) + ");1;0)";
    };
    for (std::size_t k = 0; k < na; ++k)
      x += formula_cell(
          normalised_expr(
              p.args[k],
              arg_value(p.args[k],
                        cell(static_cast<std::size_t>(p.args[k].input)),
                        sheet_indicator)),
          false);
    for (const auto& n : p.nodes)
      x += formula_cell(description_expr(n, ref_cell), false);
    std::string all = cell(0);
    if (ni > 1)
      all = "[." + column_letters(0) + r + ":." + column_letters(ni - 1) + r +
            "]";
    // Every input filled in: a number, or a text cell for a text input.
    const std::string filled = p.text
                                   ? "COUNTA(" + all + ")=" + std::to_string(ni)
                                   : "COUNT(" + all + ")=" + std::to_string(ni);
    x += formula_cell(
        "IF(" + filled + ";" +
            returned_expr(
                p, output_expr(p, ref_cell(p.final)),
                p.level < 0 ? "" : cell(static_cast<std::size_t>(p.level))) +
            ";\"\")",
        false);
    std::string outside;
    for (std::size_t k = 0; k < ni; ++k) {
      if (p.inputs[k].arg < 0) continue;  // y[t-D], not judged
      const argument& a = p.args[static_cast<std::size_t>(p.inputs[k].arg)];
      if (p.inputs[k].text) {
        std::string seen;
        for (const std::string& l : p.inputs[k].levels) {
          if (!seen.empty()) seen += ';';
          seen += "EXACT(" + cell(k) + ";" + formula_string(l) + ")";
        }
        outside += std::string(outside.empty() ? "" : "&") + "IF(AND(ISTEXT(" +
                   cell(k) + ");NOT(OR(" + seen + ")));" +
                   formula_string(", " + p.inputs[k].name) + ";\"\")";
        continue;
      }
      const std::string d = deck_value(a, cell(k));
      outside += std::string(outside.empty() ? "" : "&") + "IF(AND(ISNUMBER(" +
                 cell(k) + ");OR(" + d + "<" + literal(a.low) + ";" + d + ">" +
                 literal(a.high) + "));" + formula_string(", " + a.name) +
                 ";\"\")";
    }
    x += formula_cell("MID(" + outside + ";3;100000)", true);
    x += "</table:table-row>\n";
  }
  x += "</table:table>\n";
  // The second sheet: where the model came from.
  x += "<table:table table:name=\"about\">\n";
  std::vector<std::string> about = header_lines(m, p, o, lang);
  about.push_back(
      "The sheet \"model\" takes the arguments in its first columns, one row "
      "per point; every");
  about.push_back(
      "other column is computed by its formula (normalised arguments, the "
      "partial descriptions zR_I,");
  about.push_back("the output).  Copy a row's formulas down for more points.");
  if (!o.rows_from.empty())
    about.push_back("The rows filled in come from \"" + o.rows_from + "\".");
  for (const auto& l : about)
    x += "<table:table-row>" + text_cell(l) + "</table:table-row>\n";
  x += "</table:table>\n";
  x += "</office:spreadsheet></office:body></office:document>\n";
  return x;
}

}  // namespace

std::vector<std::string> argument_names(const model& m) {
  // Builds a whole plan, so the names come in the same order as in the exports, and a run without
  // a model throws here too.
  return arg_names(make_plan(m));
}

std::vector<bool> text_arguments(const model& m) {
  std::vector<bool> out;
  for (const input& in : make_plan(m).inputs) out.push_back(in.text);
  return out;
}

std::vector<std::string> identifiers(const std::vector<std::string>& names,
                                     const language& lang) {
  if (lang.names == naming::quoted) return names;
  std::set<std::string> reserved;
  {
    std::istringstream words{std::string{lang.reserved}};
    for (std::string w; words >> w;) reserved.insert(w);
  }
  std::vector<std::string> out;
  std::set<std::string> taken;
  for (const auto& name : names) {
    std::string id;
    bool gap = false;
    for (std::size_t i = 0; i < name.size();) {
      char32_t cp;
      std::size_t len = text::decode_utf8(name, i, cp);
      if (len == 0) cp = 0xFFFD, len = 1;
      i += len;
      std::string part;
      if (cp < 0x80 &&
          (ascii_letter(static_cast<unsigned char>(cp)) ||
           ascii_digit(static_cast<unsigned char>(cp)) || cp == '_'))
        part = std::string(1, static_cast<char>(cp));
      else
        part = latin_letters(cp);
      if (part.empty()) {
        gap = true;
        continue;
      }
      if (gap && !id.empty()) id += '_';
      gap = false;
      id += part;
    }
    if (id.empty() || !ascii_letter(static_cast<unsigned char>(id[0])))
      id = "x" + id;
    if (reserved.count(id)) id += "_";
    std::string unique = id;
    for (int k = 2; taken.count(unique); ++k)
      unique = id + "_" + std::to_string(k);
    taken.insert(unique);
    out.push_back(unique);
  }
  return out;
}

std::string export_model(const model& m, const language& lang,
                         const writer_options& opts) {
  return lang.write(m, make_plan(m), opts, lang);
}

// ---- The languages --------------------------------------------------------

namespace {

// Every export language: a new one is a row here and its writer above.
constexpr language table[] = {
    {"python", "Python",
     "Python ARGUMENTS, predict(*values), outside_fitted_range(*values)",
     naming::identifier,
     "False None True and as assert async await break class continue def del "
     "elif else except finally for from global if import in is lambda "
     "nonlocal not or pass raise return try while with yield "
     // what the export defines beside the parameters
     "ARGUMENTS OUTPUT FITTED_RANGE predict outside_fitted_range",
     python},
    {"r", "R", "R gmdh_predict(df), gmdh_outside_fitted_range(df)",
     naming::quoted, "", r_language},
    // The names stand after GMDH_ARG_, where no word clashes; C's own are
    // avoided all the same, as the header always did (GMDH_ARG_int_).
    {"c", "C", "C GMDH_ARGUMENT_COUNT, gmdh_predict(const double x[])",
     naming::identifier,
     "auto break case char const continue default do double else enum extern "
     "float for goto if inline int long register restrict return short "
     "signed sizeof static struct switch typedef union unsigned void "
     "volatile while _Bool _Complex _Imaginary",
     c_language},
    {"sql", "SQL", "SQL one SELECT adding the column \"<output> (model)\"",
     naming::quoted, "", sql},
    {"spreadsheet", "a spreadsheet",
     "spreadsheet a flat OpenDocument file (.fods) whose first sheet "
     "computes every step with formulas",
     naming::quoted, "", spreadsheet},
};

}  // namespace

std::span<const language> languages() { return table; }

const language* find_language(std::string_view word) {
  for (const auto& l : table)
    if (l.name == word) return &l;
  return nullptr;
}

std::string language_list(std::string_view language::*field,
                          std::string_view between, std::string_view last) {
  std::string out;
  const std::size_t n = std::size(table);
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0) out += k + 1 == n ? last : between;
    out += table[k].*field;
  }
  return out;
}

}  // namespace gmdh::exporting
