/*
 * Chooses the options of a fit by cross-validation. A grid given in words is expanded into option
 * sets; each set is fitted and scored once per fold by threads that claim runs from a shared
 * counter, and the fold errors give each set a mean and a spread. The one-standard-error rule then
 * picks a set, and the last part words the result as table rows and sentences. The scores must be
 * filled in before any of the ranking or wording functions is called, and the chosen index refers
 * to the sets in the order they have at that moment.
 */
#include "tune.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "deck_units.h"
#include "deck_value.h"
#include "dos_file.h"
#include "engine_entry.h"
#include "engine_error.h"
#include "model.h"
#include "number_text.h"
#include "render6.h"
#include "samples.h"
#include "table.h"
#include "tune_flat.h"

namespace gmdh {

// One failed fold (NaN) disqualifies the whole set: a mean over fewer folds would not compare with
// the others. A set with no fold errors yet is unscored too.
bool tuned_set::scored() const {
  if (fold_errors.empty()) return false;
  for (double e : fold_errors)
    if (!std::isfinite(e)) return false;
  return true;
}

namespace {

struct grid_option {
  const char* name;
  int low, high;  // the values the fit option takes
  std::vector<int> tune_grid::*values;
};

// The order here is the order of the options in grid_words, and a position here is also the index
// into `named` in parse_tune_grid.
const grid_option grid_options[] = {
    {"design", 0, 1, &tune_grid::design},
    {"criterion", 1, 8, &tune_grid::criterion},
    {"terms", 3, 6, &tune_grid::terms},
    {"order", 0, 3, &tune_grid::order},
};

// A whole number of at most a few digits, or nothing.
bool small_number(std::string_view s, int& v) {
  // Three digits at most, so the sum below cannot overflow; "007" reads as 7 and an empty text is
  // refused.
  if (s.empty() || s.size() > 3) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

std::string grid_fault(const std::string& entry, const std::string& why) {
  return "--tune-grid \"" + entry + "\": " + why;
}

}  // namespace

// Splits the words at blanks, tabs and semicolons into NAME=LIST entries. Each of the four numeric
// options goes through grid_options, while algorithm and ridge are handed to
// parse_flat_grid_entry. An option that is not named keeps what a new tune_grid holds.
tune_grid parse_tune_grid(const std::string& words) {
  tune_grid grid;
  std::vector<bool> named(std::size(grid_options), false);
  std::size_t i = 0;
  bool any = false;
  bool algorithm_named = false, ridge_named = false;
  while (i < words.size()) {
    if (words[i] == ' ' || words[i] == ';' || words[i] == '\t') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < words.size() && words[end] != ' ' && words[end] != ';' &&
           words[end] != '\t')
      ++end;
    const std::string entry = words.substr(i, end - i);
    i = end;
    any = true;
    const std::size_t eq = entry.find('=');
    // Without "=" the find gives npos, so the whole entry is taken as the name; the missing values
    // are reported only once the name is known to be valid.
    const std::string name = entry.substr(0, eq);
    if (name == "algorithm" || name == "ridge") {
      if (eq == std::string::npos || eq + 1 == entry.size())
        throw input_error{
            grid_fault(entry, "no values (give " + name + "=A,B)")};
      bool& seen = name == "algorithm" ? algorithm_named : ridge_named;
      if (seen) throw input_error{grid_fault(entry, name + " is named twice")};
      seen = true;
      parse_flat_grid_entry(entry, name, std::string_view{entry}.substr(eq + 1),
                            grid);
      continue;
    }
    std::size_t k = 0;
    while (k < std::size(grid_options) && name != grid_options[k].name) ++k;
    if (k == std::size(grid_options))
      throw input_error{
          grid_fault(entry, "unknown option \"" + name +
                                "\" (known: design, criterion, terms, order, "
                                "algorithm, ridge)")};
    const grid_option& opt = grid_options[k];
    if (eq == std::string::npos || eq + 1 == entry.size())
      throw input_error{grid_fault(
          entry, "no values (give " + name + "=A,B or " + name + "=A-B)")};
    if (named[k])
      throw input_error{grid_fault(entry, name + " is named twice")};
    named[k] = true;
    std::vector<int> values;
    std::string_view list{entry};
    list.remove_prefix(eq + 1);
    // Takes one item up to each comma. "4," leaves an empty last item, which small_number refuses,
    // as it does the empty half of "-5" and the "4-5" left over from "3-4-5".
    while (true) {
      const std::size_t comma = list.find(',');
      const std::string_view item = list.substr(0, comma);
      const std::size_t dash = item.find('-');
      int a = 0, b = 0;
      // A single value is the range from itself to itself; the comma expression copies a to b only
      // after a was read.
      const bool ok = dash == std::string_view::npos
                          ? small_number(item, a) && ((b = a), true)
                          : small_number(item.substr(0, dash), a) &&
                                small_number(item.substr(dash + 1), b);
      if (!ok || a > b)
        throw input_error{grid_fault(
            entry,
            "\"" + std::string{item} + "\" is not a value or a range A-B")};
      // With a <= b already known, testing the two ends covers the whole range.
      if (a < opt.low || b > opt.high)
        throw input_error{grid_fault(entry, "\"" + std::string{item} +
                                                "\": " + name + " takes " +
                                                std::to_string(opt.low) + ".." +
                                                std::to_string(opt.high))};
      // Overlapping items count once: "4-5,5,3" gives 4, 5, 3 here and 3, 4, 5 after the sort. A
      // repeated value would otherwise be fitted twice as two sets.
      for (int v = a; v <= b; ++v)
        if (std::find(values.begin(), values.end(), v) == values.end())
          values.push_back(v);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    std::sort(values.begin(), values.end());
    // Replaces the option's default values, it does not add to them.
    grid.*opt.values = values;
  }
  if (!any)
    throw input_error{"--tune-grid \"" + words +
                      "\": no entry (give for example \"design=1 terms=4,5\")"};
  // Runs after all entries, because it needs to know which of the two options the user named.
  flat_grid_default(grid, algorithm_named, ridge_named);
  return grid;
}

// Writes ranges out in full, so "terms=4-6" comes back as "terms=4,5,6".
std::string grid_words(const tune_grid& grid) {
  std::string s;
  for (const auto& opt : grid_options) {
    if (!s.empty()) s += ' ';
    s += opt.name;
    s += '=';
    const auto& v = grid.*opt.values;
    for (std::size_t k = 0; k < v.size(); ++k) {
      if (k) s += ',';
      s += std::to_string(v[k]);
    }
  }
  return s + flat_grid_words(grid);
}

std::vector<tuned_set> grid_sets(const tune_grid& grid, int arguments) {
  std::vector<tuned_set> sets;
  // Without mia in the grid the four numeric options are not crossed here, and the sets come from
  // flat_grid_sets alone.
  if (std::find(grid.algorithm.begin(), grid.algorithm.end(),
                fit_algorithm::mia) == grid.algorithm.end())
    return flat_grid_sets(grid, arguments);
  // The full cross product: two designs, three criteria, one terms value and two orders make 12
  // sets. The order of generation matters later, as sets with equal errors keep it in the table.
  for (int d : grid.design)
    for (int c : grid.criterion)
      for (int t : grid.terms)
        for (int o : grid.order) {
          tuned_set s;
          s.design = d;
          s.criterion = c;
          s.terms = t;
          s.order = o;
          sets.push_back(s);
        }
  if (arguments > 0)
    for (tuned_set& s : flat_grid_sets(grid, arguments))
      sets.push_back(std::move(s));
  return sets;
}

// Shuffles the point numbers with the seed and deals them out in turn, so fold sizes differ by at
// most one: 10 points in 3 folds give 4, 3 and 3. The result holds for each point its fold,
// counted from 1. A negative number of points gives an empty result, and fewer than one fold
// counts as one.
std::vector<int> deal_folds(int points, int folds, std::uint64_t seed) {
  folds = std::max(folds, 1);
  std::vector<int> order(static_cast<std::size_t>(std::max(points, 0)));
  for (std::size_t p = 0; p < order.size(); ++p) order[p] = static_cast<int>(p);
  splitmix64 g{seed};
  // Walks down from the end and stops at 2, so the remainder is never taken by 0.
  for (std::size_t i = order.size(); i > 1; --i)
    std::swap(order[i - 1], order[g.next() % i]);
  std::vector<int> fold(order.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    fold[static_cast<std::size_t>(order[i])] = static_cast<int>(i) % folds + 1;
  return fold;
}

namespace {

// The deck of the points `points`, in that order, with the set's options.
deckbuild::deck points_deck(const std::vector<column_scale>& cols,
                            const std::vector<std::string>& names,
                            const std::vector<int>& points, int na, int nb,
                            const tuned_set& s) {
  deckbuild::deck d;
  // Points past the first na + nb are the deck's examination points, which is where fold_error
  // puts the rows it scores.
  d.counts = {std::to_string(cols.size()), std::to_string(points.size()),
              std::to_string(na), std::to_string(nb), std::to_string(s.terms)};
  for (std::size_t k = 0; k < cols.size(); ++k) {
    deckbuild::deck_column c{names[k], {}};
    // The cell texts were made once for the whole column, so a row reads the same in each fold's
    // deck.
    for (int p : points)
      c.values.push_back(cols[k].text[static_cast<std::size_t>(p)]);
    d.columns.push_back(std::move(c));
  }
  // The report lists no table of models (im(9) = 2): only the model matters.
  d.index = {0, s.order, s.design, 0, 0, 0, s.criterion, 1, 2, 0};
  // Counted from 1, index entry 2 holds the order, 3 the design and 7 the criterion; the number of
  // terms goes into the counts instead.
  return d;
}

// The work of the tuning runs, shared by the threads; each run writes only
// its own slot of `errors`.
struct tuning_job {
  // These refer to objects of tune_options: the sets and folds must not be moved, resized or
  // sorted until all threads have been joined.
  const tune_input& in;
  const std::vector<column_scale>& cols;
  const std::vector<int>& fold_of;
  const std::vector<tuned_set>& sets;
  int folds;
  // With 5 folds, set 2 (counted from 0) and fold 3 use slot 2 * 5 + 3 - 1 = 12.
  std::vector<double> errors;  // [set * folds + fold - 1]

  // The final model's root-mean-square error on the points of fold `f`
  // when fitted on the others; NaN when the run gives no usable model.
  double fold_error(const tuned_set& s, int f) const {
    constexpr double failed = std::numeric_limits<double>::quiet_NaN();
    std::vector<int> points;
    // Rolling origin: `points` becomes 0, 1, ..., end - 1, so a position in it equals the row
    // number. The lag arithmetic below needs that.
    if (!in.origins.empty()) {
      // The points before the cut, in order, then those it scores.
      const auto& [cut, end] = in.origins[static_cast<std::size_t>(f - 1)];
      for (int p = 0; p < end; ++p) points.push_back(p);
    } else {
      for (std::size_t p = 0; p < fold_of.size(); ++p)
        if (fold_of[p] != f) points.push_back(static_cast<int>(p));
    }
    // The first fit_points entries of `points` are fitted on and the rest are scored, whichever
    // way the folds were made. For dealt folds this must be counted before the fold's own points
    // are appended.
    const int fit_points =
        in.origins.empty() ? static_cast<int>(points.size())
                           : in.origins[static_cast<std::size_t>(f - 1)].first;
    if (in.origins.empty())
      for (std::size_t p = 0; p < fold_of.size(); ++p)
        if (fold_of[p] == f) points.push_back(static_cast<int>(p));
    // Training and checking in the ordinary fit's proportion.
    const long long total = static_cast<long long>(in.na) + in.nb;
    // Rounds to the nearest whole number in wide integers: 66 points with na = 50 and nb = 33 give
    // (3300 + 41) / 83 = 40 training points, leaving 26 for checking.
    int na = static_cast<int>(
        (static_cast<long long>(fit_points) * in.na + total / 2) / total);
    // Both parts need at least one point, so this needs fit_points >= 2; tune_options refuses
    // dealt folds that would leave fewer.
    na = std::clamp(na, 1, fit_points - 1);
    // The other algorithms need no deck or engine run; they get the same point order and the same
    // split.
    if (s.algorithm != fit_algorithm::mia) {
      std::vector<int> powers;
      for (const column_scale& c : cols) powers.push_back(c.power);
      return flat_fold_error(in, powers, s, points, fit_points, na);
    }
    const deckbuild::deck deck =
        points_deck(cols, in.deck_names, points, na, fit_points - na, s);
    std::string ftn6, ftn3;
    kerun2::run_result r;
    // An engine or file error of these two kinds costs this set its fold and the tuning goes on.
    // Any other exception, such as running out of memory, leaves this function and ends the whole
    // tuning.
    try {
      r = kerun2::run_deck(deck, ftn6, ftn3, engine_options());
    } catch (const kerun2::fatal_error&) {
      return failed;
    } catch (const dosfile::io_error&) {
      return failed;
    }
    if (r.status != kerun2::run_status::model || r.kept_rows == 0 ||
        r.model_variable == 0)
      return failed;
    const std::size_t mp1 = cols.size();
    // The output is the last column; its power brings the model's value back to the user's units.
    const int out_scale = cols[mp1 - 1].power;
    const int dcol = in.difference_column;
    // The output's own values (y, undoing a difference) at point p.
    const auto level = [&](int p) {
      // In a fit of differences the output column holds y[t] - y[t-D]. With y[t] = 112 and y[t-D]
      // = 100 it holds 12, and adding the lag column's 100 gives 112 again.
      const auto i = static_cast<std::size_t>(p);
      return in.values[mp1 - 1][i] +
             (dcol >= 0 ? in.values[static_cast<std::size_t>(dcol)][i] : 0.0);
    };
    // A recursive forecast farther than the fit rows' range (max - min)
    // beyond their minimum or maximum has run away: the set failed.
    double low = 0, high = 0;
    if (!in.origins.empty() && fit_points > 0) {
      low = high = level(points[0]);
      // Fit rows between 100 and 140 have width 40, so forecasts from 60 to 180 are accepted. For
      // dealt folds low and high stay 0 and are not used.
      for (int q = 1; q < fit_points; ++q) {
        low = std::min(low, level(points[static_cast<std::size_t>(q)]));
        high = std::max(high, level(points[static_cast<std::size_t>(q)]));
      }
      const double width = high - low;
      low -= width;
      high += width;
    }
    std::vector<double> at(mp1 - 1);
    double sum = 0;
    std::vector<double> made;  // the forecasts of y from the cut on, user units
    // q is a position in `points` and equally a row of the engine's deck columns, since the deck
    // was built in that order. Points must be taken in ascending order, as later ones read the
    // forecasts of earlier ones.
    for (std::size_t q = static_cast<std::size_t>(fit_points);
         q < points.size(); ++q) {
      for (std::size_t k = 0; k + 1 < mp1; ++k) {
        // Starts from the value the engine itself holds for this row; a lag of the output may
        // replace it below.
        at[k] = r.deck_columns[k].values[q];
        // A series: the output's own lags past the cut are forecasts.
        const std::size_t lag =
            k < in.output_lags.size()
                ? static_cast<std::size_t>(in.output_lags[k])
                : 0;
        // True when the lagged row lies at or past the cut. With 24 fit points and lag 1, q = 24
        // looks back to row 23 and keeps the table's value, while q = 25 uses made[0], the
        // forecast for row 24. Using the table there would let the score see values a real
        // forecast does not have.
        if (lag > 0 && q >= static_cast<std::size_t>(fit_points) + lag) {
          const double d = to_deck_units(
              made[q - lag - static_cast<std::size_t>(fit_points)],
              cols[k].power);
          // A forecast run off beyond what the deck can hold: no model.
          if (!std::isfinite(d) || std::fabs(d) >= 1e6) return failed;
          // Passes the forecast through the six-character field, so that it has the rounding a
          // table value gets when written into a deck.
          at[k] = render6_field(d).value;
        }
      }
      const double deck_model = kerun2::model_output(r, at);
      if (!std::isfinite(deck_model)) return failed;
      double model = to_user_units(deck_model, out_scale);
      if (dcol >= 0) {
        // y[t-D]: the forecast made before when past the cut, else the
        // table's value.
        const auto c = static_cast<std::size_t>(dcol);
        // A nonnegative difference column must be one of the output's lags, as its lag is looked
        // up here.
        const auto lag = static_cast<std::size_t>(in.output_lags[c]);
        // The same choice as for the arguments, but in user units and without the deck's rounding.
        model += q >= static_cast<std::size_t>(fit_points) + lag
                     ? made[q - lag - static_cast<std::size_t>(fit_points)]
                     : in.values[c][static_cast<std::size_t>(points[q])];
      }
      // Tested after the difference is undone, because the bounds are those of y itself.
      if (!in.origins.empty() && (model < low || model > high)) return failed;
      // Stored as y and not as a difference, since the lag columns hold y. Entry i is the forecast
      // for points[fit_points + i].
      made.push_back(model);
      // Compares y with y; in a fit of differences the lag used by the model may itself be a
      // forecast, so its error counts here too.
      const double d = level(points[q]) - model;
      sum += d * d;
    }
    // Divides by the number of scored points, which is above zero: a dealt fold is never empty, as
    // tune_options refuses more folds than points.
    const double e = std::sqrt(
        sum / static_cast<double>(points.size() -
                                  static_cast<std::size_t>(fit_points)));
    // A sum of squares that overflowed becomes a failed fold instead of an infinite error.
    return std::isfinite(e) ? e : failed;
  }
};

}  // namespace

// Counts the processors this process may run on, so a restriction by taskset or a cpuset is
// respected. If the call fails, the library's count is used, which may be 0 when unknown and is
// then raised to 1.
int available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Checks the request, scales the columns once, runs each set on each fold in parallel, then
// scores, sorts and chooses on the calling thread. Throws input_error for folds that do not fit
// the points and when no set has a model on every fold.
tuning tune_options(const tune_input& in, const tune_request& req) {
  const int points =
      in.values.empty() ? 0 : static_cast<int>(in.values[0].size());
  const int k = req.folds;
  const std::string where = " training and checking points";
  // Must come before the test further down that divides by k.
  if (k < 2)
    throw input_error{"--folds " + std::to_string(k) +
                      ": at least 2 folds are needed"};
  if (k > points)
    throw input_error{"--folds " + std::to_string(k) +
                      ": more folds than the " + std::to_string(points) +
                      where};
  // The largest fold has points / k rounded up. Three points in 2 folds leave 3 - 2 = 1 to fit on
  // and are refused; 4 points leave 2 and pass.
  if (points - (points + k - 1) / k < 2)
    throw input_error{"--folds " + std::to_string(k) +
                      ": a fold would leave fewer than 2 of the " +
                      std::to_string(points) + where + " to fit on"};

  std::vector<column_scale> cols;
  for (const auto& v : in.values) {
    cols.push_back(scale_column(v));
    // Fewer texts than values means that scale_column could not write the column.
    if (cols.back().text.size() != v.size())
      throw input_error{"--tune: a column cannot be written in 6 characters"};
  }

  tuning t;
  t.folds = k;
  t.seed = req.seed;
  // Left empty for rolling origins; tuning_summary tells the two ways apart by that.
  if (in.origins.empty()) t.fold_of_point = deal_folds(points, k, req.seed);
  // Fold f reads origins[f - 1], so there must be one origin for each fold.
  if (!in.origins.empty() && in.origins.size() != static_cast<std::size_t>(k))
    throw input_error{"--tune: " + std::to_string(in.origins.size()) +
                      " rolling origins for " + std::to_string(k) + " folds"};
  tune_grid grid = req.grid;
  // combi's and multi's sets are scored on dealt folds only; rolling
  // origins (a series) tune the rows of pairs.
  const bool flat = req.flat && in.origins.empty();
  // Narrowed before the grid is put into words and expanded, so that the recorded grid is the one
  // that was run.
  if (!flat) grid.algorithm = {fit_algorithm::mia};
  if (!flat) grid.ridge = {0.0};
  t.grid = grid_words(grid);
  // The last column is the output, hence one argument fewer than columns.
  t.sets = grid_sets(grid, static_cast<int>(in.values.size()) - 1);

  tuning_job job{in, cols, t.fold_of_point, t.sets, k, {}};
  const std::size_t runs = t.sets.size() * static_cast<std::size_t>(k);
  job.errors.assign(runs, 0.0);
  // `next` hands out the runs, `done` only feeds the progress line.
  std::atomic<std::size_t> next{0}, done{0};
  std::atomic<bool> stop{false};
  std::exception_ptr fault;
  std::mutex fault_lock;
  const auto work = [&](bool shows_progress) {
    for (;;) {
      // The atomic step gives each run to one thread. Threads that find nothing left push the
      // counter past `runs`, which does no harm.
      const std::size_t j = next.fetch_add(1);
      if (j >= runs || stop.load()) return;
      try {
        // With 5 folds, run 13 is set 2 and fold 4, matching the layout of `errors`.
        job.errors[j] = job.fold_error(t.sets[j / static_cast<std::size_t>(k)],
                                       static_cast<int>(j % k) + 1);
      } catch (...) {
        // An exception that left a thread's function would end the process, so the first one is
        // kept and later ones dropped. The other threads finish the run they are in and then see
        // `stop`.
        const std::lock_guard<std::mutex> hold{fault_lock};
        if (!fault) fault = std::current_exception();
        stop = true;
        return;
      }
      const std::size_t now = done.fetch_add(1) + 1;
      // Only the calling thread prints, so lines do not mix; the count covers all threads' runs
      // but moves only when this thread finishes one.
      if (shows_progress)
        std::fprintf(stderr, "\rgmdh: tuning: %zu of %zu runs", now, runs);
    }
  };
  // More threads than runs would have nothing to do.
  const int threads = static_cast<int>(std::clamp<std::size_t>(
      static_cast<std::size_t>(std::max(req.threads, 1)), 1, runs));
  {
    std::vector<std::thread> pool;
    for (int w = 1; w < threads; ++w) {
      try {
        pool.emplace_back(work, false);
      } catch (const std::system_error&) {
        break;  // the threads started so far do the work
      }
    }
    // The calling thread works too: one thread asked for starts none, and the tuning completes
    // even when no thread could be started.
    work(req.progress);
    // Joining makes the threads' writes to `errors` and `fault` visible here, so neither may be
    // read earlier.
    for (auto& th : pool) th.join();
  }
  // Overwrites the progress line with blanks and returns to its start.
  if (req.progress) std::fprintf(stderr, "\r%*s\r", 60, "");
  if (fault) std::rethrow_exception(fault);

  // Scores in grid order, folds added in order: the same for any thread count.
  bool any = false;
  for (std::size_t s = 0; s < t.sets.size(); ++s) {
    tuned_set& ts = t.sets[s];
    // Copies the set's own k slots: set 2 with 5 folds takes 10 to 14.
    ts.fold_errors.assign(
        job.errors.begin() + static_cast<std::ptrdiff_t>(s) * k,
        job.errors.begin() + static_cast<std::ptrdiff_t>(s + 1) * k);
    score_folds(ts);
    any = any || ts.scored();
  }
  // From here on at least one set is scored, so there is a best set and it lies within its own
  // standard error; choose_set therefore finds one.
  if (!any)
    throw input_error{
        "--tune: no option set of the grid gave a model on every fold (grid "
        "\"" +
        t.grid + "\", " + std::to_string(k) + " folds)"};
  // The record in the table's order, so that model.json reads as the table.
  std::vector<tuned_set> sorted;
  // The order is worked out completely before the first set is moved, and being a permutation it
  // moves each set once.
  for (std::size_t i : table_order(t)) sorted.push_back(std::move(t.sets[i]));
  t.sets = std::move(sorted);
  // Must follow the reordering, as the result is an index into t.sets.
  t.chosen = choose_set(t);
  return t;
}

// Mean and sample standard deviation of the fold errors: 1, 2 and 3 give a mean of 2 and a spread
// of sqrt(2 / 2) = 1. A set with a failed fold gets NaN for both.
void score_folds(tuned_set& s) {
  if (!s.scored()) {
    s.cv_error = std::numeric_limits<double>::quiet_NaN();
    s.spread = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const auto k = static_cast<double>(s.fold_errors.size());
  double sum = 0;
  for (double e : s.fold_errors) sum += e;
  s.cv_error = sum / k;
  double sq = 0;
  for (double e : s.fold_errors) sq += (e - s.cv_error) * (e - s.cv_error);
  s.spread = k > 1 ? std::sqrt(sq / (k - 1)) : 0.0;
}

// --- the one-standard-error rule ---------------------------------------------

bool is_default_set(const tuned_set& s) {
  // Neither lags nor difference are compared, so in a tuning over lags several sets may count as
  // defaults; choose_set then takes the simplest of them.
  return s.design == 0 && s.criterion == 1 && s.terms == 6 && s.order == 1 &&
         s.algorithm == fit_algorithm::mia && s.ridge == 0.0;
}

// Gives the positions in t.sets by ascending error, with unscored sets last. The stable sort keeps
// sets with equal errors, and the unscored ones, in their present order.
std::vector<std::size_t> table_order(const tuning& t) {
  std::vector<std::size_t> order(t.sets.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) {
                     const tuned_set& x = t.sets[a];
                     const tuned_set& y = t.sets[b];
                     // Errors are compared only when both sets are scored: a NaN in the comparison
                     // would break the strict ordering that the sort requires.
                     if (x.scored() != y.scored()) return x.scored();
                     return x.scored() && x.cv_error < y.cv_error;
                   });
  return order;
}

// The strict comparison keeps the first of equal sets; -1 when none is scored.
int best_set(const tuning& t) {
  int best = -1;
  for (std::size_t i = 0; i < t.sets.size(); ++i)
    if (t.sets[i].scored() &&
        (best < 0 ||
         t.sets[i].cv_error < t.sets[static_cast<std::size_t>(best)].cv_error))
      best = static_cast<int>(i);
  return best;
}

// The spread of the best set only, whichever set is being judged: spread 1 over 4 folds gives 0.5.
// NaN when no set is scored.
double standard_error(const tuning& t) {
  const int b = best_set(t);
  if (b < 0 || t.folds < 1) return std::numeric_limits<double>::quiet_NaN();
  return t.sets[static_cast<std::size_t>(b)].spread /
         std::sqrt(static_cast<double>(t.folds));
}

// With a best error of 2.0 and a standard error of 0.5, a set at 2.4 is within and one at 2.6 is
// not; the best set itself is within. Each call searches all sets again, so a loop over the sets
// takes time that grows with the square of their number.
bool within_one_se(const tuning& t, const tuned_set& s) {
  const int b = best_set(t);
  if (b < 0 || !s.scored()) return false;
  return s.cv_error <=
         t.sets[static_cast<std::size_t>(b)].cv_error + standard_error(t);
}

// Compares one property at a time, and the first that differs decides. Equal sets give false both
// ways, so callers that replace only on true keep the earlier one.
bool simpler(const tuned_set& a, const tuned_set& b) {
  if (a.lags != b.lags) return a.lags < b.lags;
  // One polynomial before rows of pair models; of those the smaller basis
  // (linear, interactions, quadratic), then full, combi, multi (a fit with
  // no search uses no more degrees of freedom than the basis has terms; a
  // search's choice among the subsets uses more than its model's terms),
  // the lower order, then the larger ridge term (the smoother fit).
  const bool fa = a.algorithm != fit_algorithm::mia;
  const bool fb = b.algorithm != fit_algorithm::mia;
  if (fa != fb) return fa;
  if (fa) {
    if (flat_basis_rank(a.basis) != flat_basis_rank(b.basis))
      return flat_basis_rank(a.basis) < flat_basis_rank(b.basis);
    // `full` is put first by hand; the rest follow the order of the enumerators, so reordering
    // fit_algorithm would change which set is chosen.
    if (a.algorithm != b.algorithm)
      return (a.algorithm == fit_algorithm::full) ||
             (b.algorithm != fit_algorithm::full && a.algorithm < b.algorithm);
    if (a.order != b.order) return a.order < b.order;
    // Nothing below applies to these sets, so their criterion does not decide.
    return a.ridge > b.ridge;
  }
  if (a.terms != b.terms) return a.terms < b.terms;
  if (a.order != b.order) return a.order < b.order;
  if (a.design != b.design) return a.design < b.design;
  // (A difference is no simpler nor harder: of sets alike but for it, the
  // smaller error, first in the table, is chosen.)
  return a.criterion < b.criterion;
}

int choose_set(const tuning& t) {
  // (Without --lags auto the grid holds one set of the defaults.)
  int chosen = -1, by_default = -1;
  for (std::size_t i = 0; i < t.sets.size(); ++i) {
    const tuned_set& s = t.sets[i];
    if (!within_one_se(t, s)) continue;
    // Keeps two winners in one pass, the simplest default set and the simplest other one. A
    // default set within one standard error wins at the end even if another set is simpler or has
    // a smaller error.
    int& slot = is_default_set(s) ? by_default : chosen;
    if (slot < 0 || simpler(s, t.sets[static_cast<std::size_t>(slot)]))
      slot = static_cast<int>(i);
  }
  return by_default >= 0 ? by_default : chosen;
}

// --- words -----------------------------------------------------------------

namespace {

std::string spread_words(const tuning& t, const tuned_set& s) {
  return six_digits(s.cv_error) + " (spread " + six_digits(s.spread) +
         " over " + std::to_string(t.folds) + " folds, standard error " +
         six_digits(standard_error(t)) + ")";
}

int sets_within(const tuning& t) {
  int n = 0;
  for (const auto& s : t.sets) n += within_one_se(t, s) ? 1 : 0;
  return n;
}

// Whether no other set within one standard error is simpler than `c`.
bool simplest_within(const tuning& t, const tuned_set& c) {
  // Fails as well when `c` itself lies outside one standard error.
  for (const auto& s : t.sets)
    if (within_one_se(t, s) && simpler(s, c)) return false;
  return within_one_se(t, c);
}

}  // namespace

std::string lags_cell(const tuned_set& s) {
  // A difference of 12 adds " diff 12" after the list of lags; 0 adds nothing.
  return s.lag_list + (s.difference > 0
                           ? " diff " + std::to_string(s.difference)
                           : std::string{});
}

std::string set_words(const tuned_set& s) {
  if (s.algorithm != fit_algorithm::mia) return flat_set_words(s);
  return "design " + std::to_string(s.design) + ", criterion " +
         std::to_string(s.criterion) + ", terms " + std::to_string(s.terms) +
         ", order " + std::to_string(s.order) +
         (s.lags > 0 ? ", lags " + lags_cell(s) : std::string{});
}

bool tunes_lags(const tuning& t) {
  return std::any_of(t.sets.begin(), t.sets.end(),
                     [](const tuned_set& s) { return s.lags > 0; });
}

std::vector<std::string> tuning_header(bool with_lags) {
  std::vector<std::string> h{"rank",   "design",      "criterion",
                             "terms",  "order",       "CV error",
                             "spread", "within 1 SE", ""};
  // Position 5 is just after "order", where tuning_rows puts its lags cell; tuning_summary counts
  // on the same place.
  if (with_lags) h.insert(h.begin() + 5, "lags");
  return h;
}

// One row of cells per set, best first, matching tuning_header column for column. It sorts for
// itself, so it does not need t.sets to be in table order.
std::vector<std::vector<std::string>> tuning_rows(const tuning& t) {
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i : table_order(t)) {
    const tuned_set& s = t.sets[i];
    const bool flat = s.algorithm != fit_algorithm::mia;
    std::vector<std::string> cells{
        std::to_string(rows.size() + 1),
        flat ? std::string{"-"} : std::to_string(s.design),
        std::to_string(s.criterion),
        flat ? std::string{"-"} : std::to_string(s.terms),
        std::to_string(s.order)};
    if (tunes_lags(t)) cells.push_back(lags_cell(s));
    if (s.scored()) {
      cells.push_back(six_digits(s.cv_error));
      cells.push_back(six_digits(s.spread));
    } else {
      // The error cell then tells on how many folds the set failed, and the spread cell holds a
      // dash so the columns stay aligned.
      int failed = 0;
      for (double e : s.fold_errors) failed += std::isfinite(e) ? 0 : 1;
      cells.push_back("no model on " + std::to_string(failed) + " of " +
                      std::to_string(t.folds) + " folds");
      cells.push_back("-");
    }
    cells.push_back(within_one_se(t, s) ? "yes" : "");
    // t.chosen is a position in t.sets, not a rank, so it is compared with i and not with the row
    // number.
    std::string mark = static_cast<int>(i) == t.chosen ? "chosen" : "";
    if (flat) mark += (mark.empty() ? "" : ", ") + flat_set_words(s);
    if (is_default_set(s))
      mark += mark.empty() ? "the defaults" : ", the defaults";
    cells.push_back(mark);
    rows.push_back(std::move(cells));
  }
  return rows;
}

// Turns the chosen position into a row of tuning_rows, counted from 0; -1 when nothing is chosen.
int chosen_row(const tuning& t) {
  const auto order = table_order(t);
  for (std::size_t r = 0; r < order.size(); ++r)
    if (static_cast<int>(order[r]) == t.chosen) return static_cast<int>(r);
  return -1;
}

std::string rule_sentence(const tuning& t) {
  return "Within one standard error of the best: a mean error at most the "
         "best's plus its standard error, the spread of its fold errors "
         "(over " +
         std::to_string(t.folds - 1) + ") divided by the square root of " +
         std::to_string(t.folds) + ", here " + six_digits(standard_error(t)) +
         "; of those the defaults are chosen when among them, else the "
         "simplest (" +
         (std::any_of(t.sets.begin(), t.sets.end(),
                      [](const tuned_set& s) {
                        return s.algorithm != fit_algorithm::mia;
                      })
              ? std::string{"one polynomial before rows of pairs: the "
                            "smaller basis (linear, interactions, "
                            "quadratic), full, combi, multi, the lowest "
                            "order, the larger ridge; of rows of pairs "}
              : std::string{}) +
         "fewest terms, then the lowest order, then design 0, then "
         "the lowest criterion).";
}

std::string tuning_sentence(const tuning& t) {
  // With nothing chosen, -1 becomes a huge index and at() throws; the same holds below when no set
  // is scored.
  const tuned_set& c = t.sets.at(static_cast<std::size_t>(t.chosen));
  const int bi = best_set(t);
  const tuned_set& b = t.sets.at(static_cast<std::size_t>(bi));
  const std::string of = " of the " + std::to_string(t.sets.size()) + " sets";
  const std::string se = six_digits(standard_error(t));
  const std::string against_best = six_digits(c.cv_error) + " against " +
                                   six_digits(b.cv_error) + " for " +
                                   set_words(b) + ", standard error " + se;
  const int within = sets_within(t);
  const std::string many =
      "the " + std::to_string(within) + " sets within one standard error";
  // Three wordings: the defaults are best, within one standard error, or neither. choose_set does
  // not return a set of the third kind, so that wording is for a chosen index that came about
  // otherwise.
  if (is_default_set(c)) {
    if (bi == t.chosen)
      return "The defaults (" + set_words(c) +
             ") have the smallest cross-validated error" + of + ", " +
             spread_words(t, c) + ", and are kept.";
    if (within_one_se(t, c))
      return "The defaults (" + set_words(c) +
             ") are within one standard error of the best (" + against_best +
             "): kept.";
    return "The defaults (" + set_words(c) + ") are kept, " + against_best +
           " (the best).";
  }
  std::string s = "Chosen: " + set_words(c) + ", ";
  if (bi == t.chosen) {
    s += "the smallest cross-validated error" + of + ", " + spread_words(t, c) +
         (within > 1 ? ", and the simplest of " + many + " of it"
                     : ", the only set within one standard error of it");
  } else if (within_one_se(t, c)) {
    // Says "the simplest" only when that is so for the sets at hand, not because the rule would
    // have it.
    s += (simplest_within(t, c) ? "the simplest of " : "one of ") + many +
         " of the best (" + against_best + ")";
  } else {
    s += against_best + " (the best)";
  }
  const auto d = std::find_if(t.sets.begin(), t.sets.end(), is_default_set);
  // The comparison is with the first default set in the present order. The next best set is named
  // only when no default set is there and the chosen one is the best.
  if (d != t.sets.end()) {
    s += d->scored() ? ", against " + six_digits(d->cv_error) +
                           " for the defaults (" + set_words(*d) + ")"
                     : "; the defaults (" + set_words(*d) +
                           ") gave no model on some fold";
  } else if (bi == t.chosen) {
    // The runner-up, for scale.
    const tuned_set* next = nullptr;
    for (std::size_t i = 0; i < t.sets.size(); ++i)
      if (static_cast<int>(i) != t.chosen && t.sets[i].scored() &&
          (!next || t.sets[i].cv_error < next->cv_error))
        next = &t.sets[i];
    if (next)
      s += ", against " + six_digits(next->cv_error) + " for the next best (" +
           set_words(*next) + ")";
  }
  return s + ".";
}

// Lays out the table as plain text, with an introduction above and the rule and the choice below.
// The cells are those of tuning_rows, so the table here and any other made from them agree.
std::string tuning_summary(const tuning& t) {
  std::string s = "Tuning: " + std::to_string(t.sets.size()) +
                  " option sets (grid \"" + t.grid + "\"), each by " +
                  std::to_string(t.folds) +
                  (t.fold_of_point.empty()
                       ? " folds of rolling origin over the training and "
                         "checking points (each fold fits on the points "
                         "before its cut and forecasts the next ones "
                         "recursively)"
                       : "-fold cross-validation over the " +
                             std::to_string(t.fold_of_point.size()) +
                             " training and checking points (seed " +
                             std::to_string(t.seed) + ")") +
                  "; the examination points took no part; by error, "
                  "smallest first\n";
  std::vector<std::vector<std::string>> rows{tuning_header(tunes_lags(t))};
  // Only this heading is changed; its position moves by one when there is a lags column.
  rows[0][tunes_lags(t) ? 6 : 5] = "CV error (RMS)";
  for (auto& r : tuning_rows(t)) rows.push_back(std::move(r));
  // Widths are taken over the heading and all rows; each row must have no more cells than the
  // heading.
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const auto& r : rows)
    for (std::size_t c = 0; c < r.size(); ++c)
      width[c] = std::max(width[c], r[c].size());
  for (const auto& r : rows) {
    std::string line = " ";
    // Cells are set flush right. The last one, with the marks, is left out here because its length
    // varies, and follows after two blanks.
    for (std::size_t c = 0; c + 1 < r.size(); ++c) {
      line.append(width[c] - r[c].size() + 1, ' ');
      line += r[c];
    }
    if (!r.back().empty()) line.append(2, ' ').append(r.back());
    while (!line.empty() && line.back() == ' ') line.pop_back();
    s += line;
    s += '\n';
  }
  return s + rule_sentence(t) + "\n" + tuning_sentence(t) + "\n";
}

}  // namespace gmdh
