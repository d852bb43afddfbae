#include "run_sequence.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cp866.h"
#include "design.h"
#include "engine_error.h"
#include "fl32.h"
#include "normalise.h"
#include "pair_lanes.h"
#include "read_deck.h"
#include "result_output.h"
#include "selection.h"

namespace kerun2 {

namespace {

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
      throw fatal_error{
          exit_io_error,
          "standard output: " + dosfile::cause_text(put < 0 ? errno : EIO)};
    }
    done += static_cast<std::size_t>(put);
  }
}

void selection_rows(shared_data& d, line_output& report, int& r) {
  const int m = d.m;
  const int n = d.n;
  const int na = d.na;
  const int nb = d.nb;
  const int l = d.l;
  const int lp1 = l + 1;
  const int mp1 = d.mp1;
  const mat1<double> crit = d.crit_view();
  const mat1<int> partner = d.partner_view();
  const cube1<double> store = d.store_view();
  const float tol = 0.001f;
  const float margin = 0.0001f;
  // The partners four at a time where the processor and the run allow it;
  // the scalar procedures otherwise.
  static pair_lanes_work lanes;
  const bool use_lanes = pair_lanes_path() != pair_lane_path::off &&
                         pair_lanes_handle(l, d.im[6]);

  for (r = 1;; ++r) {
    if (use_lanes) {
      pair_lanes_row(lanes, {d.x, d.work_data, d.point_order, d.im[2], mp1, m,
                             n, na, nb, l, d.im[6], d.syy_check});
    }
    for (int i = 1; i <= m; ++i) {
      crit(r, i) = -2.0;
      partner(r, i) = 0;
      if (use_lanes) {
        pair_lanes_partners(lanes, r, i, d.best_crit, d.best_partner);
      }
      for (int j = 1; j <= m && !use_lanes; ++j) {
        // j, treated earlier in this row, already chose i
        if (partner(r, j) == i && i > j) {
          continue;
        }
        yy1(d.x, d.design, d.work_data, i, j, l, mp1, n, lp1, 1, d.point_order,
            d.im[2]);
        lsqfit(n, lp1, lp1, 1, d.design, d.coef_train, d.fit_work, l, 1, na,
               tol);
        if (d.im[6] >= 3) {
          lsqfit(n, lp1, lp1, 1, d.design, d.coef_check, d.fit_work, l, na + 1,
                 na + nb, tol);
        }
        sel1(r, i, j, d.coef_train, d.coef_check, d.design, d.best_crit, l, lp1,
             n, m, na + 1, na + nb, d.syy_check, d.im[6], d.best_partner);
      }
      if (crit(r, i) == -2.0) {
        // no pair recorded: variable i passes to the next row unchanged
        for (int k = 0; k < lp1; ++k) {
          d.coef_all[k] = 0.0;
        }
        d.coef_all[1] = 1.0;
        d.coef_all[l] = r == 1 ? d.syy_train : store(r - 1, i, lp1);
        if (r > 1) {
          crit(r, i) = crit(r - 1, i);
        }
      } else {
        yy1(d.x, d.design, d.work_data, i, partner(r, i), l, mp1, n, lp1, 1,
            d.point_order, d.im[2]);
        lsqfit(n, lp1, lp1, 1, d.design, d.coef_all, d.fit_work, l, 1, na + nb,
               tol);
        apply_description(l, i, mp1, d.new_vars, d.coef_all, d.design, n, lp1);
      }
      for (int k = 1; k <= lp1; ++k) {
        store(r, i, k) = d.coef_all[k - 1];
      }
    }
    rowstop(mp1, m, d.best_crit, r, d.best_so_far, d.new_vars, d.go_on, margin,
            na + nb + 1, 1, n, d.best_var, report);
    if (d.go_on == 0.0f) {
      return;
    }
    if (r == m) {
      return;
    }
    std::memcpy(d.work_data, d.new_vars,
                sizeof(double) * static_cast<std::size_t>(mp1) * n);
  }
}

int run_sequence(shared_data& d, engine_files& files) {
  line_output& report = files.ftn6;
  line_output& records = files.ftn3;

  read_deck(d.mp1, d.n, d.na, d.nb, d.l, d.x, d.im, d.title, d.var_names, d.m,
            d.deck_error, d.deck_error_cause, files);
  if (d.deck_error == 0) {
    const int mp1 = d.mp1;
    const int n = d.n;
    const int na = d.na;
    const int nb = d.nb;
    normalise(d.x, mp1, n, d.var_range, na + nb, d.var_names, report, records);
    rangd2(na + nb, mp1, n, d.x, d.work_data, d.point_order, d.new_vars,
           d.im[1], report);
    write_statement(report, two_empty_lines);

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

    int r = 1;
    selection_rows(d, report, r);

    bibxpr(d.var_range, d.work_data, d.point_order, mp1, n, d.best_var,
           na + nb + 1, d.im[7], report);
    bibrez(d.model_store, d.best_partner, d.best_crit, d.m, d.l + 1, d.best_var,
           d.im[8], r - 1, d.var_range, d.l, mp1, d.im[2], na + nb - 1, report,
           records);
    if (d.l == 3) {
      compose_linear(d.model_store, mp1, r - 1, d.best_partner, d.m, d.l + 1,
                     d.compose_work, d.im[2], report);
    }
  }

  write_statement(report, end_message);
  write_statement(report, two_empty_lines);
  files.ftn3.file.close();
  files.ftn6.file.close();
  write_stop_line();
  return d.deck_error == 0 ? 0 : exit_no_model;
}

}  // namespace kerun2
