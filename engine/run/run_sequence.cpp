#include "run_sequence.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "cp866.h"
#include "design.h"
#include "engine_error.h"
#include "fit_sums.h"
#include "fl32.h"
#include "normalise.h"
#include "pair_lanes.h"
#include "read_deck.h"
#include "result_output.h"
#include "selection.h"
#include "workers.h"

namespace kerun2 {

namespace {

// Pairs times points of a row below which the workers cost more than they
// save (their start is some tens of microseconds).
constexpr long long min_pair_points_for_workers = 1000000;

// Points of the design a worker's refit holds at a time: its scratch stays
// in the cache whatever N is.
constexpr int refit_block_points = 1024;

const line_description end_message{
    dosfile::to_cp866("(/,2X,'конец селекции по алгор.kerun2',/)")};
const line_description two_empty_lines{"(/)"};

}  // namespace

void write_stop_line() {
  static const char line[] = "Stop - Program terminated.\r\n";
  std::size_t done = 0;
  while (done < sizeof line - 1) {
    const ssize_t put =
        ::write(STDOUT_FILENO, line + done, sizeof line - 1 - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      throw stream_error("standard output", put < 0 ? errno : EIO);
    }
    done += static_cast<std::size_t>(put);
  }
}

namespace {

// What the rows of one run read and write, and how they are computed: the
// scalar procedures (yy1, lsqfit, sel1) pair by pair, or the partners four
// at a time on the lanes, on this thread or spread over the workers.
struct selection_run {
  shared_data& d;
  int m;
  int n;
  int na;
  int nb;
  int l;
  int lp1;
  int mp1;
  mat1<const double> x;
  mat1<double> work;
  mat1<double> next;
  mat1<double> design;
  mat1<double> fit_work;
  vec1<double> coef_train;
  vec1<double> coef_check;
  vec1<double> coef_all;
  vec1<const int> order;
  mat1<double> crit;
  mat1<int> partner;
  cube1<double> store;
  int design_option;
  int criterion;
  criterion_needs needs;
  float tol;
  float ridge;
  // The partners four at a time where the run allows it; the scalar
  // procedures otherwise.
  bool use_lanes;
  // Their work area, one per run, zero at the start like the other tables.
  std::unique_ptr<pair_lanes_area> lanes_area;
  pair_lanes_work* work_area;
  // On a large row every group is computed first, each variable's groups
  // together a block of positions at a time (spread over the workers, if
  // any), and then scored and recorded in the order of the variables; the
  // skipped partners' groups are computed for nothing (at most m a row).  A
  // row too small to repay that runs group by group on this thread alone:
  // the results are the same either way.
  bool large_rows;
  int threads;
  std::vector<pair_lane_group> row_groups;
  // Each worker's design of a block of points and coefficients for the
  // refits.
  std::ptrdiff_t refit_doubles;
  std::vector<double> refit_room;

  selection_run(shared_data& data, const engine_rules& rules)
      : d(data),
        m(d.m),
        n(d.n),
        na(d.na),
        nb(d.nb),
        l(d.l),
        lp1(d.l + 1),
        mp1(d.mp1),
        x(d.x_view()),
        work(d.work_view()),
        next(d.new_view()),
        design(d.design_view()),
        fit_work(d.fit_view()),
        coef_train(d.train_view()),
        coef_check(d.check_view()),
        coef_all(d.all_view()),
        order(d.order_view()),
        crit(d.crit_view()),
        partner(d.partner_view()),
        store(d.store_view()),
        design_option(d.im_at(3)),
        criterion(d.im_at(7)),
        needs(needs_of_criterion(criterion)),
        tol(rules.tolerance),
        ridge(rules.ridge),
        use_lanes(pair_lanes_enabled() && pair_lanes_handle(l, criterion)),
        lanes_area(use_lanes ? std::make_unique<pair_lanes_area>(
                                   m, n, design_option != 0)
                             : nullptr),
        work_area(use_lanes ? &lanes_area->work() : nullptr),
        large_rows(use_lanes && static_cast<long long>(n) * m * m >=
                                    min_pair_points_for_workers),
        threads(large_rows ? d.threads : 1),
        refit_doubles(static_cast<std::ptrdiff_t>(lp1) * refit_block_points +
                      lp1) {
    if (large_rows) {
      row_groups.resize(static_cast<std::size_t>(m) *
                        static_cast<std::size_t>(pair_lane_groups(m)));
    }
    if (threads > 1) {
      // the refits are m items: at most m workers take them
      const int refit_workers = threads < m ? threads : m;
      refit_room.resize(
          static_cast<std::size_t>(refit_workers * refit_doubles));
    }
  }
};

// The lanes' preparation of a row: its sums, and on a large row every
// group of every variable.
void prepare_lanes(selection_run& s) {
  shared_data& d = s.d;
  pair_lanes_row(
      *s.work_area,
      {d.x, d.work_data, d.point_order, s.design_option, s.mp1, s.m, s.n, s.na,
       s.nb, s.l, s.criterion, d.syy_check, s.tol, s.ridge},
      s.threads);
  if (s.large_rows) {
    pair_lanes_all_groups(*s.work_area, active_isa(), s.threads,
                          s.row_groups.data());
  }
}

// Variable i's partners in row r four at a time, from the groups computed
// before on a large row.
void partners_by_lanes(selection_run& s, int r, int i) {
  pair_lanes_partners(
      *s.work_area, r, i, s.crit, s.partner,
      s.large_rows ? s.row_groups.data() + static_cast<std::ptrdiff_t>(i - 1) *
                                               pair_lane_groups(s.m)
                   : nullptr);
}

// Variable i's partners in row r one pair at a time by the scalar
// procedures.
void partners_by_pairs(selection_run& s, int r, int i) {
  const int m = s.m;
  const int n = s.n;
  const int l = s.l;
  const int lp1 = s.lp1;
  const int na = s.na;
  const int nb = s.nb;
  for (int j = 1; j <= m; ++j) {
    // j, treated earlier in this row, already chose i
    if (s.partner(r, j) == i && i > j) {
      continue;
    }
    yy1(s.x, s.design, s.work, i, j, l, s.mp1, n, lp1, /*outputs=*/1, s.order,
        s.design_option);
    lsqfit(n, lp1, lp1, /*outputs=*/1, s.design, s.coef_train, s.fit_work, l,
           /*k1=*/1, /*k2=*/na, s.tol, s.ridge);
    if (s.needs.check_fit()) {
      lsqfit(n, lp1, lp1, /*outputs=*/1, s.design, s.coef_check, s.fit_work, l,
             /*k1=*/na + 1, /*k2=*/na + nb, s.tol, s.ridge);
    }
    sel1(r, i, j, s.coef_train, s.coef_check, s.design, s.crit, l, lp1, n, m,
         /*first_check=*/na + 1, /*last_check=*/na + nb, s.d.syy_check,
         s.criterion, s.partner, s.d.point_scratch);
  }
}

// No pair recorded for variable i in row r: it passes to the next row
// unchanged, its coefficients those of the identity into coef_all.
void pass_unchanged(selection_run& s, int r, int i) {
  const int lp1 = s.lp1;
  for (int k = 1; k <= lp1; ++k) {
    s.coef_all(k) = 0.0;
  }
  s.coef_all(2) = 1.0;
  s.coef_all(lp1) = r == 1 ? s.d.syy_train : s.store(r - 1, i, lp1);
  if (r > 1) {
    s.crit(r, i) = s.crit(r - 1, i);
  }
}

// Variable i's fit with its partner over positions 1..NA+NB into coef_all,
// and its outputs into new_vars, on this thread.
void refit_here(selection_run& s, int r, int i) {
  const int n = s.n;
  const int l = s.l;
  const int lp1 = s.lp1;
  yy1(s.x, s.design, s.work, i, s.partner(r, i), l, s.mp1, n, lp1,
      /*outputs=*/1, s.order, s.design_option);
  lsqfit(n, lp1, lp1, /*outputs=*/1, s.design, s.coef_all, s.fit_work, l,
         /*k1=*/1, /*k2=*/s.na + s.nb, s.tol, s.ridge);
  apply_description(l, i, s.mp1, s.next, s.coef_all, s.design, n, lp1);
}

// The refits of row r's variables with a partner, each on scratch of its
// worker, their coefficients into model_store.  The fit over positions
// 1..NA+NB of yy1 and lsqfit, with the design a block of points at a time:
// each block's points carry the sums on (add_sums), so every sum adds the
// same points in the same order as in one pass.  Then their outputs into
// new_vars, a block of points per item: at each point what
// apply_description computes there, from the same terms.
void refit_on_workers(selection_run& s, int r) {
  const int m = s.m;
  const int l = s.l;
  const int lp1 = s.lp1;
  const int na = s.na;
  const int nb = s.nb;
  const mat1<int> partner = s.partner;
  const cube1<double> store = s.store;
  for_each_item(s.threads, m, [&](int item, int worker) {
    const int i = item + 1;
    if (partner(r, i) == 0) {
      return;
    }
    double* scratch = s.refit_room.data() +
                      static_cast<std::ptrdiff_t>(worker) * s.refit_doubles;
    const vec1<double> w_coef{
        scratch + static_cast<std::ptrdiff_t>(lp1) * refit_block_points, lp1};
    double acc[fit_sums_room] = {};
    for (int first = 1; first <= na + nb; first += refit_block_points) {
      const int last = first + refit_block_points - 1 < na + nb
                           ? first + refit_block_points - 1
                           : na + nb;
      design_points(s.x, s.work, i, partner(r, i), l, s.mp1, first, last,
                    s.order, s.design_option, scratch);
      add_sums(lp1, scratch, 1, last - first + 1, acc);
    }
    lsqfit_sums(l, acc, w_coef, s.tol, s.ridge);
    for (int k = 1; k <= lp1; ++k) {
      store(r, i, k) = w_coef(k);
    }
  });
  // The coefficients, which every worker reads, on cache lines of their
  // own: the stack of this thread, written while it works, shares none.
  alignas(64) double coef[max_variables][coef_room];
  for (int i = 1; i <= m; ++i) {
    for (int k = 1; k <= l; ++k) {
      coef[i - 1][k - 1] = store(r, i, k);
    }
  }
  const int design_option = s.design_option;
  const mat1<const double> x = s.x;
  const mat1<double> work = s.work;
  const mat1<double> next = s.next;
  const vec1<const int> order = s.order;
  for_each_block(s.threads, s.n, [&](int first, int last) {
    double terms[max_terms];
    for (int q = first; q <= last; ++q) {
      for (int i = 1; i <= m; ++i) {
        const int j = partner(r, i);
        if (j != 0) {
          const double v = design_option != 0 ? x(order(q), j) : work(j, q);
          description_terms(l, work(i, q), v, terms);
          next(i, q) = description_value(l, coef[i - 1], terms);
        }
      }
    }
  });
}

// Row r's partners and fits: every variable's best partner and criterion,
// its coefficients into model_store and its outputs into new_vars.
void fit_row(selection_run& s, int r) {
  if (s.use_lanes) {
    prepare_lanes(s);
  }
  for (int i = 1; i <= s.m; ++i) {
    s.crit(r, i) = -2.0;
    s.partner(r, i) = 0;
    if (s.use_lanes) {
      partners_by_lanes(s, r, i);
    } else {
      partners_by_pairs(s, r, i);
    }
    if (s.crit(r, i) == -2.0) {
      pass_unchanged(s, r, i);
    } else if (s.threads > 1) {
      continue;  // refitted on the workers with the others
    } else {
      refit_here(s, r, i);
    }
    for (int k = 1; k <= s.lp1; ++k) {
      s.store(r, i, k) = s.coef_all(k);
    }
  }
  if (s.threads > 1) {
    refit_on_workers(s, r);
  }
}

// The new variables of the row become the inputs of the next.
void next_row_inputs(selection_run& s) {
  shared_data& d = s.d;
  const int mp1 = s.mp1;
  for_each_block(s.threads, s.n, [&](int first, int last) {
    const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(mp1) * (first - 1);
    std::memcpy(d.work_data + from, d.new_vars + from,
                sizeof(double) * static_cast<std::size_t>(mp1) *
                    static_cast<std::size_t>(last - first + 1));
  });
}

}  // namespace

int selection_rows(shared_data& d, line_output& report, row_stop_cause* cause,
                   const engine_rules& rules) {
  selection_run s{d, rules};
  row_stop_cause why = row_stop_cause::go_on;
  for (int r = 1;; ++r) {
    fit_row(s, r);
    rowstop(s.mp1, s.m, s.crit, r, d.best_so_far, s.next, d.go_on,
            rules.stop_margin,
            /*first_exam=*/s.na + s.nb + 1, /*first_row=*/1, s.n, d.best_var,
            report, &why, s.threads);
    if (d.go_on == 0.0f) {
      if (cause != nullptr) {
        *cause = why;
      }
      return r;
    }
    if (r == s.m) {
      if (cause != nullptr) {
        *cause = row_stop_cause::row_limit;
      }
      return r;
    }
    next_row_inputs(s);
  }
}

void order_points(shared_data& d, line_output& report) {
  rangd2(/*t=*/d.na + d.nb, d.mp1, d.n, d.x_view(), d.work_view(),
         d.order_view(), d.im_at(2), report, d.threads);
  write_statement(report, two_empty_lines);
}

void start_rows(shared_data& d) {
  const int mp1 = d.mp1;
  const int n = d.n;
  const int na = d.na;
  const int nb = d.nb;
  const mat1<double> w = d.work_view();
  d.syy_check = 0.0;
  for (int q = na + 1; q <= na + nb; ++q) {
    d.syy_check = d.syy_check + w(mp1, q) * w(mp1, q);
  }
  std::memcpy(d.new_vars, d.work_data,
              sizeof(double) * static_cast<std::size_t>(mp1) * n);
  d.syy_train = 0.0;
  for (int q = 1; q <= na; ++q) {
    d.syy_train = d.syy_train + w(mp1, q) * w(mp1, q);
  }
  d.m = mp1 - 1;
  d.go_on = 0.0f;
  d.best_so_far = -2.0;
}

void prepare_rows(shared_data& d, line_output& report) {
  order_points(d, report);
  start_rows(d);
}

namespace {

// The deck as read_deck left it.
void record_deck(const shared_data& d, run_result& res) {
  res.status = d.deck_error == 0 ? run_status::model : run_status::no_model;
  res.no_model_cause = d.deck_error == 0 ? ""
                       : d.deck_error_cause != nullptr
                           ? d.deck_error_cause
                           : "the deck cannot be processed";
  res.title.assign(d.title, title_length);
  res.deck_mp1 = d.m + 1;
  res.kept_mp1 = d.mp1;
  res.n = d.n;
  res.na = d.na;
  res.nb = d.nb;
  res.l = d.l;
  for (int k = 1; k <= option_count; ++k) {
    res.im[static_cast<std::size_t>(k - 1)] = d.im_at(k);
  }
  res.kept_columns.clear();
  res.dropped_columns.clear();
  for (std::size_t c = 0; c < res.deck_columns.size(); ++c) {
    const int column = static_cast<int>(c) + 1;
    if (res.deck_columns[c].kept_index != 0) {
      res.kept_columns.push_back(column);
    } else {
      res.dropped_columns.push_back(column);
    }
  }
}

// The point order and the samples, after prepare_rows.
void record_order(const shared_data& d, run_result& res) {
  const auto n = static_cast<std::size_t>(d.n);
  res.point_order.assign(d.point_order, d.point_order + n);
  res.sample.assign(n, sample_kind::examination);
  for (int q = 1; q <= d.n; ++q) {
    const sample_kind s = q <= d.na          ? sample_kind::training
                          : q <= d.na + d.nb ? sample_kind::checking
                                             : sample_kind::examination;
    res.sample[static_cast<std::size_t>(d.point_order[q - 1] - 1)] = s;
  }
}

// The rows 1..rows_run and the fitted descriptions of the kept rows, before
// bibrez rewrites them.
void record_rows(shared_data& d, int rows_run, row_stop_cause cause,
                 run_result& res) {
  const cube1<double> store = d.store_view();
  const mat1<int> partner = d.partner_view();
  const mat1<double> crit = d.crit_view();
  const int kept = rows_run - 1;
  res.rows.assign(static_cast<std::size_t>(rows_run), {});
  for (int r = 1; r <= rows_run; ++r) {
    selection_row& row = res.rows[static_cast<std::size_t>(r - 1)];
    int variable = 0;
    row.best_criterion = row_best(crit, r, variable);
    if (r > kept) {
      continue;
    }
    row.variables.resize(static_cast<std::size_t>(d.m));
    for (int i = 1; i <= d.m; ++i) {
      row_description& v = row.variables[static_cast<std::size_t>(i - 1)];
      v.partner = partner(r, i);
      v.criterion = crit(r, i);
      v.fitted.resize(static_cast<std::size_t>(d.l + 1));
      for (int k = 1; k <= d.l + 1; ++k) {
        v.fitted[static_cast<std::size_t>(k - 1)] = store(r, i, k);
      }
    }
  }
  res.kept_rows = kept;
  switch (cause) {
    case row_stop_cause::margin:
      res.stop = stop_reason::margin;
      break;
    case row_stop_cause::overflow:
      res.stop = stop_reason::overflow;
      break;
    default:
      res.stop = stop_reason::row_limit;
      break;
  }
  res.stop_best_var = d.best_var;
  res.model_variable = 0;
  if (kept >= 1) {
    row_best(crit, kept, res.model_variable);
  }
}

// The outputs of the last kept row in output units by deck point, as
// bibxpr lists them.
void record_outputs(shared_data& d, run_result& res) {
  const mat1<double> w = d.work_view();
  const mat1<double> range = d.range_view();
  const double range_y = range(1, d.mp1);
  const double min_y = range(2, d.mp1);
  res.best_var = d.best_var;
  // The vectors allocated here, by the caller's thread (whose heap the
  // caller frees them to), then each variable's outputs on their own, by
  // the workers on a large table.
  res.last_row_outputs.assign(
      static_cast<std::size_t>(d.m),
      std::vector<double>(static_cast<std::size_t>(d.n), 0.0));
  for_each_item(worth_workers(d.n, d.mp1) ? d.threads : 1, d.m,
                [&](int item, int) {
                  const int i = item + 1;
                  std::vector<double>& out =
                      res.last_row_outputs[static_cast<std::size_t>(item)];
                  for (int q = 1; q <= d.n; ++q) {
                    out[static_cast<std::size_t>(d.point_order[q - 1] - 1)] =
                        output_units(w(i, q), range_y, min_y);
                  }
                });
  if (res.model_variable >= 1) {
    res.model_values =
        res.last_row_outputs[static_cast<std::size_t>(res.model_variable - 1)];
  }
}

// The descriptions of the kept rows as bibrez printed them.
void record_printed(shared_data& d, run_result& res) {
  const cube1<double> store = d.store_view();
  const double range_y = d.range_view()(1, d.mp1);
  const int shown = d.l < 6 ? d.l : 6;
  for (int r = 1; r <= res.kept_rows; ++r) {
    selection_row& row = res.rows[static_cast<std::size_t>(r - 1)];
    for (int i = 1; i <= d.m; ++i) {
      row_description& v = row.variables[static_cast<std::size_t>(i - 1)];
      v.printed.fill(0.0);
      for (int k = 1; k <= shown; ++k) {
        v.printed[static_cast<std::size_t>(k - 1)] = store(r, i, k);
      }
      v.rms_error = rms_error(store(r, i, d.l + 1), d.na + d.nb - 1, range_y);
    }
  }
}

}  // namespace

int run_sequence(point_tables& tables, const run_options& options,
                 engine_units& files, run_result* result) {
  line_output& report = files.ftn6();
  line_output& records = files.ftn3();
  shared_data& d = *tables;
  d.threads = options.threads;

  read_deck(tables, options, files,
            result != nullptr ? &result->deck_columns : nullptr);
  if (result != nullptr) {
    record_deck(d, *result);
    result->rules = options.rules;
  }
  if (d.deck_error == 0) {
    const int mp1 = d.mp1;
    const int n = d.n;
    const int na = d.na;
    const int nb = d.nb;
    double maxima[max_variables];
    normalise(d.x_view(), mp1, n, d.range_view(), /*t=*/na + nb, d.var_names,
              report, records, maxima, d.threads);
    if (result != nullptr) {
      const mat1<double> range = d.range_view();
      result->ranges.resize(static_cast<std::size_t>(mp1));
      for (int k = 1; k <= mp1; ++k) {
        result->ranges[static_cast<std::size_t>(k - 1)] = {
            maxima[k - 1], range(2, k), range(1, k)};
      }
    }
    // Each table is held only while a step needs it: x until the point
    // order is fixed (through the rows when the pairs' second inputs come
    // from it, im(3) /= 0), new_vars and the design through the rows.
    tables.add(point_tables::work_table | point_tables::order_table);
    order_points(d, report);
    if (d.im_at(3) == 0) {
      tables.release(point_tables::x_table);
    }
    tables.add(point_tables::new_table | point_tables::design_table);
    start_rows(d);
    if (result != nullptr) {
      record_order(d, *result);
    }

    row_stop_cause cause = row_stop_cause::go_on;
    const int r = selection_rows(d, report, &cause, options.rules);
    tables.release(point_tables::new_table | point_tables::design_table);
    if (result != nullptr) {
      record_rows(d, r, cause, *result);
    }

    bibxpr(d.range_view(), d.work_view(), d.order_view(), mp1, n, d.best_var,
           /*first_exam=*/na + nb + 1, d.im_at(8), report, d.threads);
    if (result != nullptr) {
      record_outputs(d, *result);
    }
    bibrez(d.store_view(), d.partner_view(), d.crit_view(), d.m, d.l + 1,
           d.best_var, d.im_at(9), /*rows=*/r - 1, d.range_view(), d.l, mp1,
           d.im_at(3), /*df=*/na + nb - 1, report, records);
    if (result != nullptr) {
      record_printed(d, *result);
    }
    if (d.l == 3) {
      compose_linear(d.store_view(), mp1, /*rows=*/r - 1, d.partner_view(), d.m,
                     d.l + 1, d.compose_view(), d.im_at(3), report);
    }
  }

  write_statement(report, end_message);
  write_statement(report, two_empty_lines);
  files.close();
  return d.deck_error == 0 ? 0 : exit_no_model;
}

}  // namespace kerun2
