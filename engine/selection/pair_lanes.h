// The partners of one variable fitted and scored four at a time.
//
// In a selection row every variable i is fitted with each partner j: the
// design rows of the pair, the training fit, for criteria 3..8 the checking
// fit, and the criterion (yy1, lsqfit and sel1, which stay the reference).
// The fits of i with four partners run the same sequence of operations, so
// here they run side by side in the four lanes of one register, each lane
// computing exactly what the scalar procedures compute for its partner:
//
// - The sums of the normal equations that involve only u = variable i (and
//   the output y) are the same for every partner, and those that involve
//   only v the same for every i: both are formed once per row, variable and
//   range with the very same products in the same order.  The others (u*v
//   and its products) are formed per lane straight from the two columns; no
//   design rows are written.
// - The elimination runs on the lanes with each collinear-term test as a
//   mask: a dropped term keeps its lane's values by a blend.  A ridge term
//   goes on the diagonal and off the residual sum as lsqfit puts it.
// - The model outputs and the sums of the criterion run on the lanes; the
//   last steps of the criterion (single-precision rounding, the root, the
//   record) run per lane in partner order, so a fatal overflow and the
//   record come in the order of the scalar procedures.
//
// The kernel is that of the run's instruction set (isa.h): AVX2 (one
// register), SSE2 (two registers of two lanes, x86-64) or the portable one
// (plain loops over the four lanes, built on every target).
#ifndef ENGINE_SELECTION_PAIR_LANES_H
#define ENGINE_SELECTION_PAIR_LANES_H

#include <cstddef>
#include <memory>

#include "isa.h"
#include "selection.h"
#include "shared_data.h"

namespace kerun2 {

inline constexpr int pair_lane_width = 4;
// Room for the partner columns: 64 variables rounded up to whole lane groups.
inline constexpr int pair_lane_columns = 64;
// Products among 1, w, w^2 and y of one input: 1*1, 1*w, 1*w^2, 1*y, w*w,
// w*w^2, w*y, w^2*w^2, w^2*y, y*y.
inline constexpr int single_sums = 10;
// Positions taken at a time when every group of a variable is computed
// together: the values of so many points stay in a core's cache.
inline constexpr int pair_lane_block = 1024;
// Variables whose groups go over each block together: each block is read
// from memory once for all of them.
inline constexpr int pair_lane_variables = 4;

// What the row's pairs read.  Pointers are to the first element of the
// engine's tables (1-based, first index fastest).
struct pair_row_input {
  const double* x;          // N x (m+1), variable by variable, normalised
  const double* work_data;  // (m+1) x N, point by point
  const int* point_order;   // deck number at each working position
  int option;               // im(3): 0 v = work_data(j, q), else x(order, j)
  int mp1;
  int m;
  int n;
  int na;
  int nb;
  int l;
  int criterion;  // im(7)
  double syy_check;
  float tolerance;  // of the fits, lsqfit's (engine_rules)
  float ridge;      // of the fits, lsqfit's (engine_rules; 0: none)
};

// The work area of the lanes, filled once per row by pair_lanes_row.  It is
// large (the second inputs of every partner); the caller keeps one for a
// whole run (pair_lanes_area), so nothing is allocated per pair or row.
struct pair_lanes_work {
  pair_row_input in;
  criterion_needs needs;  // of in.criterion
  // in.tolerance widened, once in every lane: the fits compare with it in
  // place, as with a constant.
  double tolerance[pair_lane_width];
  // in.ridge widened, in every lane, and whether it is not 0: only then do
  // the fits add it (as lsqfit does), so that without it they run as ever.
  double ridge[pair_lane_width];
  bool ridge_on;
  int ld;  // values per point in v_in
  // v_in(j, q): the second input of partner j at position q, point by point,
  // read a group of four partners at a time; what lanes past m read is of
  // no use.  With im(3) = 0 the second input of partner j is variable j
  // itself: v_in is work_data (ld = m+1, with room after its last point);
  // otherwise the values gathered into v_room (ld = m rounded up to whole
  // groups, lanes past m 0), room for v_room_size values.
  const double* v_in;
  double* v_room;
  std::ptrdiff_t v_room_size;
  // Sums over the training (0) and checking (1) positions: of variable k as
  // first input, u_sums[range][k-1][key]; of partner j as second input,
  // v_sums[range][key][j-1] (partners adjacent, for lane loads).
  double u_sums[2][pair_lane_columns][single_sums];
  double v_sums[2][single_sums][pair_lane_columns + pair_lane_width];
  // The checking mean of y and sum of squared deviations, for r_B.
  double ybar;
  double dev_sum;
};

// The results of one group of four partners j0..j0+3: the training and
// checking fits (L coefficients, then the residual sum), and the sums of the
// criterion over its positions: S1 = sum y*yhat_A, S2 = sum yhat_A^2
// (checking positions), E = sum (yhat_A - y)^2 (checking positions), and
// P = sum (yhat_A^2 + yhat_B^2), R = sum yhat_A*yhat_B (positions
// 1..NA+NB), or for the agreement of the coefficients the same sums over
// the L coefficients; each only when the criterion reads it.
struct pair_lane_group {
  double coef_train[pair_lane_width][7];
  double coef_check[pair_lane_width][7];
  double s1[pair_lane_width];
  double s2[pair_lane_width];
  double e[pair_lane_width];
  double p[pair_lane_width];
  double r[pair_lane_width];
};

// A work area with room for m arguments and N points, all zero at the start;
// without `gathered_inputs` (runs with im(3) = 0) no room for the second
// inputs.
class pair_lanes_area {
 public:
  pair_lanes_area(int m, int n, bool gathered_inputs = true);
  pair_lanes_work& work() { return *work_; }

 private:
  struct free_block {
    void operator()(void* p) const;
  };
  std::unique_ptr<pair_lanes_work, free_block> work_;
  std::unique_ptr<double, free_block> v_in_;
};

// Whether selection_rows uses the lanes where they handle the run (on by
// default); off, it runs the scalar procedures, the reference the tests and
// benchmarks compare the lanes with.
bool pair_lanes_enabled();
void pair_lanes_enable(bool on);

// Whether the lanes handle this run: L in 3..6 and criterion in 1..8.
bool pair_lanes_handle(int l, int criterion);

// Prepares the row whose variables are in in.work_data, on up to `threads`
// threads (the same values for every count).
void pair_lanes_row(pair_lanes_work& work, const pair_row_input& in,
                    int threads = 1);

// One group: partners j0..j0+3 of variable i (lanes past m give nothing of
// use), by the kernel of instruction set `set` (one this processor lacks
// gives the best it has).
void pair_lanes_group(const pair_lanes_work& work, isa set, int i, int j0,
                      pair_lane_group& out);

// The last steps of sel1 for lane `lane` of a group, partner j: the
// criterion from the lane's sums, then the record in best_crit(r, i),
// best_partner(r, i) when it beats the value there.
void pair_lanes_score(const pair_lanes_work& work, const pair_lane_group& g,
                      int lane, int r, int i, int j, mat1<double> best_crit,
                      mat1<int> best_partner);

// Every partner j = 1..m of variable i in row r, as the scalar procedures
// do it: skips the partners that already chose i, scores the others and
// records the best in best_crit(r, i), best_partner(r, i) (m x m tables),
// which the caller has set to -2.0 and 0.  The kernel is that of the active
// instruction set.  With `groups` (the results of pair_lanes_all_groups for
// variable i) the groups are taken from there, else computed here.
void pair_lanes_partners(const pair_lanes_work& work, int r, int i,
                         mat1<double> best_crit, mat1<int> best_partner,
                         const pair_lane_group* groups = nullptr);

// The groups of partners of one variable: m rounded up to whole groups.
inline int pair_lane_groups(int m) {
  return (m + pair_lane_width - 1) / pair_lane_width;
}

// Every group of variables i1..i2 (at most pair_lane_variables of them):
// the group of variable i with partners from j0 to
// out[(i-i1) * pair_lane_groups(m) + (j0-1) / 4], each computed exactly as
// pair_lanes_group computes it alone, the positions taken pair_lane_block
// at a time for all groups.
void pair_lanes_variables(const pair_lanes_work& work, isa set, int i1, int i2,
                          pair_lane_group* out);

// Every group of every variable of the row prepared in `work`, by the
// kernel of instruction set `set`, spread over `threads` workers (the
// calling thread one of them), a few variables per item: the group of
// variable i with partners from j0 goes to out[(i-1) * pair_lane_groups(m) +
// (j0-1) / 4], as pair_lanes_variables computes it; the kernels raise
// nothing, so the scores and records, which can end the run, stay with the
// caller in the engine's order.  A worker that cannot be started leaves its
// share to the others.
void pair_lanes_all_groups(const pair_lanes_work& work, isa set, int threads,
                           pair_lane_group* out);

}  // namespace kerun2

#endif
