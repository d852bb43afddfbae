#include "read_deck.h"

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "cp866.h"
#include "engine_error.h"
#include "field_readers.h"
#include "fl32.h"
#include "point_tables.h"
#include "shared_data.h"
#include "value_listing.h"
#include "workers.h"

namespace kerun2 {

namespace {

using dosfile::to_cp866;

const line_description deck_head{"(5I5,A55)"};
const line_description deck_values{"(10G6.0)"};
constexpr int deck_values_per_line = 10;
const line_description deck_name{"(5A4)"};
const line_description deck_index{"(10I2)"};

const line_description report_title{
    to_cp866("(/,/,21X,'Параметры программы kerun2',/)")};
const line_description report_data_title{
    to_cp866("(12X,' Программа обрабатывает исходные данные',/,8X,A55,/,/)")};
const line_description report_counts{to_cp866(
    "(' число аргументов',16X,I3,/,' количество точек ','общее',10X,I3,/,"
    "18X,'обучающих',6X,I3,/,18X,'проверочных',4X,I3,/,"
    "18X,'экзаменационных',I3,/,' длина частного ','описания',I12)")};
const line_description two_empty_lines{"(/)"};
const line_description report_data_head{
    to_cp866("(/,/,10X,'Исходные данные-массив x')")};
const line_description listing_name{"(1X,5A4)"};
const line_description listing_values{"(1X,10G12.5)"};
constexpr int listing_values_per_line = 10;
const line_description excluded{
    to_cp866("(' параметр X',I3,'=const  исключается')")};
const line_description index_head{to_cp866("(30X,'Индексный массив im')")};
const line_description index_positions{to_cp866("(' Разряды',5X,10(I2,8X))")};
const line_description index_names{
    to_cp866("(' Процедуры',12X,'rangd2',5X,'yy1',37X,'sel1',5X,'bibxpr',4X,"
             "'bibrez')")};
const line_description index_values{to_cp866("(' Значения',4X,10(I2,8X))")};
const line_description result_head{
    to_cp866("(/,/,21X,'Результат работы нелин.алгор.kerun2',/)")};

// Rejects counts beyond the limits in force or that make no sense; `deck`
// has just read line 1.
void check_counts(const line_input& deck, const engine_limits& limits, int mp1,
                  int n, int na, int nb, int l) {
  const std::string& file = deck.name();
  const long line = deck.line_number();
  // Widened so that N*(m+1) below is multiplied in 64 bits and cannot overflow int before it is
  // compared.
  const long long points = n;
  if (n < 1) {
    throw count_below_error(file, line, "N (points)", n, 1);
  }
  if (n > limits.points) {
    throw count_above_error(file, line, "N (points)", n, limits.points);
  }
  if (mp1 > limits.variables) {
    throw count_above_error(file, line, "m+1 (variables)", mp1,
                            limits.variables);
  }
  // A limit of zero or less switches this check off.
  if (limits.x_values > 0 && points * mp1 > limits.x_values) {
    throw count_above_error(file, line, "N*(m+1)", points * mp1,
                            limits.x_values);
  }
  if (l < min_terms) {
    throw count_below_error(file, line, "L (terms)", l, min_terms);
  }
  if (l > max_terms) {
    throw count_above_error(file, line, "L (terms)", l, max_terms);
  }
  if (na < 1) {
    throw count_below_error(file, line, "NA (training points)", na, 1);
  }
  if (nb < 1) {
    throw count_below_error(file, line, "NB (checking points)", nb, 1);
  }
  // NA+NB equal to N is accepted and leaves no examination points. The sum is widened because two
  // large int counts could overflow.
  if (static_cast<long long>(na) + nb > n) {
    throw count_above_error(file, line, "NA+NB",
                            static_cast<long long>(na) + nb, n, "N");
  }
}

// The columns (1-based) of the k-th data field of a description's first
// line.
void field_columns(const line_description& d, int k, int& first, int& last) {
  // Keeps count of the columns the format passes over between data fields; literal text and skips
  // advance it, a new line sets it back to 0.
  struct counter : format_walker::hooks {
    int col = 0;
    void text(std::string_view bytes) override {
      col += static_cast<int>(bytes.size());
    }
    void skip(int columns) override { col += columns; }
    void new_line() override { col = 0; }
  } h;
  format_walker walker{d};
  for (int field = 1;; ++field) {
    // When field k comes up, h.col is the number of columns before it, so the field starts one
    // further on. For field 7 of (10I2), six fields of width 2 have passed: h.col is 12 and the
    // result is columns 13 to 14.
    const field_item* it = walker.next_data(h, true);
    if (field == k) {
      first = h.col + 1;
      last = h.col + it->w;
      return;
    }
    h.col += it->w;
    walker.consume();
  }
}

// Some lines of the deck already read, served again in turn with their own
// line numbers: one chunk of a column read by a worker.
class chunk_input : public line_input {
 public:
  // lines[0..count) are the deck's lines before+1..before+count; `short_end`
  // when the deck ended after them, at line number `end_number` as the deck
  // told it.
  chunk_input(const std::string* lines, long count, long before, bool short_end,
              long end_number, const std::string& name)
      : lines_{lines},
        count_{count},
        before_{before},
        short_end_{short_end},
        end_number_{end_number},
        name_{name} {}
  bool next_line(std::string& line) override {
    // Reading past the chunk counts as the deck's end only if the deck really ended there. The
    // line number then switches to the one the deck gave, so an error names the same line as a
    // direct read would.
    if (taken_ == count_) {
      past_end_ = short_end_;
      line.clear();
      return false;
    }
    line = lines_[taken_++];
    return true;
  }
  long line_number() const override {
    return past_end_ ? end_number_ : before_ + taken_;
  }
  const std::string& name() const override { return name_; }

 private:
  // Borrowed, like name_: the lines and the name must outlive this object and stay unchanged while
  // it reads.
  const std::string* lines_;
  long count_;
  long before_;
  bool short_end_;
  long end_number_;
  const std::string& name_;
  long taken_{0};
  bool past_end_{false};
};

// A line already taken from `rest`, served first, then the lines of
// `rest`: for a statement that takes over from a line read by hand.
class line_then_rest : public line_input {
 public:
  line_then_rest(const std::string& line, long number, line_input& rest)
      : line_{line}, number_{number}, rest_{rest} {}
  bool next_line(std::string& line) override {
    if (!served_) {
      served_ = true;
      line = line_;
      return true;
    }
    from_rest_ = true;
    return rest_.next_line(line);
  }
  long line_number() const override {
    return from_rest_ ? rest_.line_number() : number_;
  }
  const std::string& name() const override { return rest_.name(); }

 private:
  const std::string& line_;
  long number_;
  line_input& rest_;
  bool served_{false};
  bool from_rest_{false};
};

// Values from..to-1 of a column from the lines of `in` by deck_values, as
// one statement reads them: each line of whole fields that read by
// read_real at once, and from the first other line (a short or bad field,
// the end of the deck) on by the statement itself, which says what is
// wrong as it would have.  `line` is scratch.
void read_values(line_input& in, double* column, int from, int to,
                 std::string& line) {
  for (int p = from; p < to;) {
    const int count =
        to - p < deck_values_per_line ? to - p : deck_values_per_line;
    if (!in.next_line(line)) {
      input_statement s{in, deck_values};  // the end of the deck, told
      return;
    }
    bool read = line.size() >= static_cast<std::size_t>(6 * count);
    const char* cause = nullptr;
    for (int k = 0; read && k < count; ++k) {
      const char* field = line.data() + 6 * k;
      read = read_six_plain(field, column[p + k]) ||
             read_real(std::string_view{field, 6}, 0, column[p + k], cause);
    }
    if (!read) {
      line_then_rest rest{line, in.line_number(), in};
      input_statement s{rest, deck_values};
      for (int q = p; q < to; ++q) {
        s.get(column[q]);
      }
      s.finish();
      return;
    }
    p += count;
  }
}

// Reads the n values of one column by deck_values.  With several threads
// and more than a chunk of lines, the column's lines are taken from the
// deck first and read by the workers a chunk each; a bad field or the end
// of the deck is reported as reading line by line reports it: the first in
// the deck's order.  `lines` keeps the lines' room from column to column.
void read_column(line_input& deck, double* column, int n, int threads,
                 std::vector<std::string>& lines) {
  const long needed = (n + deck_values_per_line - 1) / deck_values_per_line;
  if (threads <= 1 || needed <= listing_chunk_lines) {
    std::string line;
    read_values(deck, column, 0, n, line);
    return;
  }
  if (lines.size() < static_cast<std::size_t>(needed)) {
    lines.resize(static_cast<std::size_t>(needed));
  }
  const long before = deck.line_number();
  long got = 0;
  while (got < needed && deck.next_line(lines[static_cast<std::size_t>(got)])) {
    ++got;
  }
  const bool short_end = got < needed;
  const long end_number = deck.line_number();
  const long chunks = (needed + listing_chunk_lines - 1) / listing_chunk_lines;
  for_each_item_in_order(threads, static_cast<int>(chunks), [&](int c, int) {
    const long first = static_cast<long>(c) * listing_chunk_lines;
    const long wanted = needed - first < listing_chunk_lines
                            ? needed - first
                            : listing_chunk_lines;
    const long held = got - first < 0        ? 0
                      : got - first < wanted ? got - first
                                             : wanted;
    chunk_input in{lines.data() + first,       held,       before + first,
                   short_end && held < wanted, end_number, deck.name()};
    const int from = static_cast<int>(first) * deck_values_per_line;
    const int to = from + static_cast<int>(wanted) * deck_values_per_line < n
                       ? from + static_cast<int>(wanted) * deck_values_per_line
                       : n;
    std::string line;
    read_values(in, column, from, to, line);
  });
}

}  // namespace

void read_deck(point_tables& tables, const run_options& options,
               engine_units& files, std::vector<deck_variable>* columns) {
  shared_data& d = *tables;
  int& mp1 = d.mp1;
  int& n = d.n;
  int& na = d.na;
  int& nb = d.nb;
  int& l = d.l;
  int* im = d.im;
  char* title = d.title;
  char(*var_names)[name_length] = d.var_names;
  int& m = d.m;
  int& deck_error = d.deck_error;
  const char*& deck_error_cause = d.deck_error_cause;
  files.open();
  line_input& deck = files.ftn2();
  line_output& report = files.ftn6();

  {
    input_statement s{deck, deck_head};
    s.get(mp1);
    s.get(n);
    s.get(na);
    s.get(nb);
    s.get(l);
    s.get(title, title_length);
    s.finish();
  }
  m = mp1 - 1;
  const int nc = n - na - nb;

  write_statement(report, report_title);
  write_statement(report, report_data_title,
                  std::string_view{title, title_length});
  write_statement(report, report_counts, m, n, na, nb, nc, l);
  check_counts(deck, options.limits, mp1, n, na, nb, l);
  // Beyond the package's tables the values may be left out of the listing
  // (its name lines and exclusions stay).
  const bool list_values =
      !options.leave_out_data_beyond_tables ||
      (n <= fixed_limits.points &&
       static_cast<long long>(n) * mp1 <= fixed_limits.x_values);
  tables.size(n, mp1, l, point_tables::x_table);
  double* const x = d.x;
  write_statement(report, two_empty_lines);
  write_statement(report, report_data_head);
  write_statement(report, two_empty_lines);

  // Variables: read, list, and keep those that vary over points 1..NA+NB.
  const int t = na + nb;
  int kept = 0;
  deck_error = 0;
  deck_error_cause = nullptr;
  if (columns != nullptr) {
    columns->clear();
  }
  const int threads = d.threads;
  std::vector<std::string> column_lines;
  value_listing listing{threads};
  for (int k = 1; k <= mp1; ++k) {
    double* column = x + static_cast<std::ptrdiff_t>(n) * kept;
    read_column(deck, column, n, threads, column_lines);
    char* name = var_names[kept];
    {
      input_statement s{deck, deck_name};
      for (int piece = 0; piece < 5; ++piece) {
        s.get(name + 4 * piece, 4);
      }
      s.finish();
    }
    write_statement(report, listing_name,
                    text_pieces{std::string_view{name, name_length}, 4});
    if (list_values) {
      listing.write(report, listing_values,
                    std::span<const double>{column, static_cast<size_t>(n)},
                    listing_values_per_line);
    }

    // varies := some p in 1..T-1 with fl32(x(p) - x(p+1)) /= 0
    bool varies = false;
    for (int p = 1; p <= t - 1; ++p) {
      const double diff = column[p - 1] - column[p];
      if (fl32(diff) != 0.0) {
        varies = true;
        break;
      }
    }
    if (columns != nullptr) {
      columns->push_back({std::string{name, name_length},
                          std::vector<double>(column, column + n),
                          varies ? kept + 1 : 0});
    }
    if (varies) {
      ++kept;
      continue;
    }
    write_statement(report, excluded, k);
    if (k == mp1) {
      deck_error = 1;
      deck_error_cause = "the output variable is constant";
    }
  }
  if (kept <= 2) {
    deck_error = 1;
    if (deck_error_cause == nullptr) {
      deck_error_cause = "fewer than two arguments vary";
    }
  }
  mp1 = kept;

  {
    input_statement s{deck, deck_index};
    for (int k = 0; k < 10; ++k) {
      s.get(im[k]);
    }
    s.finish();
  }
  const long index_line = deck.line_number();

  static const int positions[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  write_statement(report, two_empty_lines);
  write_statement(report, index_head);
  write_statement(report, two_empty_lines);
  write_statement(report, index_positions, std::span<const int>{positions});
  write_statement(report, index_names);
  write_statement(report, index_values, std::span<const int>{im, 10});
  write_statement(report, two_empty_lines);
  write_statement(report, result_head);
  write_statement(report, two_empty_lines);
  files.close_deck();

  if (deck_error == 0 && (im[6] < 1 || im[6] > criteria)) {
    int first = 0;
    int last = 0;
    field_columns(deck_index, 7, first, last);
    throw option_error(deck.name(), index_line, first, last, "criterion im(7)",
                       im[6], 1, criteria);
  }
}

}  // namespace kerun2
