// The engine's shared data: the static tables of one run, their layouts and
// the limits their sizes set.
//
// Every table is 1-based with the first index running fastest.  The views
// below are the one place where a 1-based index becomes a 0-based offset; in
// builds with assertions they check every index against the table's room.
#ifndef ENGINE_BASE_SHARED_DATA_H
#define ENGINE_BASE_SHARED_DATA_H

#include <cassert>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "engine_rules.h"

namespace kerun2 {

// The package's limits of the deck: the sizes of its fixed tables.  A run
// sizes its tables from its own counts; these are the bounds kerun2 keeps
// (fixed_limits below), other callers of the engine pass their own.
inline constexpr int max_points = 200;     // N
inline constexpr int max_variables = 64;   // m+1
inline constexpr int max_x_values = 3000;  // N * (m+1)
inline constexpr int max_terms = 6;        // L
inline constexpr int min_terms = 3;        // L: terms 1, u, v at least
inline constexpr int criteria = 8;         // im(7) is one of 1..criteria
inline constexpr int name_length = 20;     // a variable name
inline constexpr int title_length = 55;    // the title of the data

// A count passed beside a view that does not agree with the view: a fault
// of the caller.  A failed assertion where assertions are on; otherwise an
// internal error, never a computation on the wrong size.
inline void expect_agree(bool agree, const char* what) {
  assert(agree && what);
  if (!agree) {
    throw std::logic_error{std::string{"counts do not agree: "} + what};
  }
}

// 1-based vector view of `size` elements: v(i) is element i.
template <class T>
class vec1 {
 public:
  vec1(T* base, std::ptrdiff_t size) : base_{base}, size_{size} {}
  // A read-only view of a writable one.
  template <class U, class = std::enable_if_t<std::is_same_v<const U, T>>>
  vec1(const vec1<U>& v) : base_{v.data()}, size_{v.size()} {}

  T& operator()(std::ptrdiff_t i) const {
    assert(i >= 1 && i <= size_);
    return base_[i - 1];
  }
  T* data() const { return base_; }
  std::ptrdiff_t size() const { return size_; }

 private:
  T* base_;
  std::ptrdiff_t size_;
};

// 1-based matrix view of rows x cols elements, the rows index running
// fastest: a(i, j) is element (i-1) + rows*(j-1), so rows is the leading
// dimension.  `room`, when given, is the table's size, which the view must
// fit.
template <class T>
class mat1 {
 public:
  mat1(T* base, std::ptrdiff_t rows, std::ptrdiff_t cols,
       std::ptrdiff_t room = -1)
      : base_{base}, rows_{rows}, cols_{cols} {
    assert(rows >= 0 && cols >= 0);
    assert(room < 0 || rows * cols <= room);
    (void)room;
  }
  template <class U, class = std::enable_if_t<std::is_same_v<const U, T>>>
  mat1(const mat1<U>& a) : base_{a.data()}, rows_{a.rows()}, cols_{a.cols()} {}

  T& operator()(std::ptrdiff_t i, std::ptrdiff_t j) const {
    assert(i >= 1 && i <= rows_ && j >= 1 && j <= cols_);
    return base_[(i - 1) + rows_ * (j - 1)];
  }
  // Address of element (1, j): the rows values of column j are adjacent.
  T* column(std::ptrdiff_t j) const {
    assert(j >= 1 && j <= cols_);
    return base_ + rows_ * (j - 1);
  }
  std::ptrdiff_t rows() const { return rows_; }
  std::ptrdiff_t cols() const { return cols_; }
  std::ptrdiff_t ld() const { return rows_; }
  T* data() const { return base_; }

 private:
  T* base_;
  std::ptrdiff_t rows_;
  std::ptrdiff_t cols_;
};

// 1-based three-index view of n1 x n2 x n3 elements: a(r, i, l) is element
// (r-1) + n1*(i-1) + n1*n2*(l-1).
template <class T>
class cube1 {
 public:
  cube1(T* base, std::ptrdiff_t n1, std::ptrdiff_t n2, std::ptrdiff_t n3,
        std::ptrdiff_t room = -1)
      : base_{base}, n1_{n1}, n2_{n2}, n3_{n3} {
    assert(n1 >= 0 && n2 >= 0 && n3 >= 0);
    assert(room < 0 || n1 * n2 * n3 <= room);
    (void)room;
  }
  template <class U, class = std::enable_if_t<std::is_same_v<const U, T>>>
  cube1(const cube1<U>& a)
      : base_{a.data()}, n1_{a.extent(1)}, n2_{a.extent(2)}, n3_{a.extent(3)} {}

  T& operator()(std::ptrdiff_t r, std::ptrdiff_t i, std::ptrdiff_t l) const {
    assert(r >= 1 && r <= n1_ && i >= 1 && i <= n2_ && l >= 1 && l <= n3_);
    return base_[(r - 1) + n1_ * (i - 1) + n1_ * n2_ * (l - 1)];
  }
  // Extent of index 1, 2 or 3.
  std::ptrdiff_t extent(int k) const {
    return k == 1 ? n1_ : k == 2 ? n2_ : n3_;
  }
  T* data() const { return base_; }

 private:
  T* base_;
  std::ptrdiff_t n1_;
  std::ptrdiff_t n2_;
  std::ptrdiff_t n3_;
};

// The limits a run is held to: the counts of line 1 are checked against
// them before anything is allocated.  m+1 is never above max_variables (the
// tables indexed by variable keep that room) and L never above max_terms.
struct engine_limits {
  int points;          // N at most
  int variables;       // m+1 at most, <= max_variables
  long long x_values;  // N * (m+1) at most; 0: no bound but memory
};
inline constexpr engine_limits fixed_limits{max_points, max_variables,
                                            max_x_values};
// The most the deck's fields can state: N in five columns; m+1 as the
// tables indexed by variable hold; no bound on N*(m+1) but memory.
inline constexpr engine_limits deck_field_limits{99999, max_variables, 0};

// What a caller chooses for one run besides the deck.
struct run_options {
  engine_limits limits = fixed_limits;
  // Workers for the pairs of a row; 1 computes them on the calling thread.
  // Every count gives the same results.
  int threads = 1;
  // The tolerance and the ridge term of the fits, the margin of the stop
  // test.
  engine_rules rules;
  // Beyond the package's tables (more points or values than fixed_limits
  // hold), the report's data listing names the deck's columns without
  // their values.  Off for kerun2, whose limits never reach there.
  bool leave_out_data_beyond_tables = false;
};

// The room of the tables indexed by variable: work_data's m x m relatives
// best_crit, best_partner and compose_work have the room of a 64 x 64
// table, model_store that of 64 x 64 x 7.
inline constexpr int square_room = max_variables * max_variables;  // 4096
inline constexpr int store_room =
    max_variables * max_variables * (max_terms + 1);                // 28672
inline constexpr int fit_room = (max_terms + 1) * (max_terms + 1);  // 49
inline constexpr int coef_room = max_terms + 1;                     // 7
inline constexpr int range_variables = 100;  // columns of var_range
inline constexpr int option_count = 10;      // im(1..10)

// The shared data of one run.  Value-initialise it (`shared_data{}` or
// calloc) so that everything starts at zero.  The tables indexed by point
// (x, point_order, work_data, new_vars, design and the per-point vectors of
// the criterion) are sized from the run's counts by point_tables
// (point_tables.h), which owns them; here they are pointers to its storage.
struct shared_data {
  // Counts.  mp1 is m+1 (after read_deck: the number of kept variables).
  int mp1;
  int n;
  int na;
  int nb;
  int l;
  int m;  // arguments; first as printed, then kept m+1 minus 1
  int deck_error;
  const char* deck_error_cause;  // why no model can be built, for messages
  int threads;                   // workers for the pairs of a row

  double* x;  // N x (m+1), variable by variable
  char var_names[max_variables][name_length];
  char title[title_length];
  int im[option_count];                   // im(k) is im_at(k)
  double var_range[2 * range_variables];  // 2 x (m+1)
  int* point_order;                       // N
  double* work_data;                      // (m+1) x N, point by point
  double* new_vars;                       // (m+1) x N, point by point
  double* design;                         // (L+1) x N, point by point
  double* point_scratch;                  // 2 x N, the criterion's outputs
  double fit_work[fit_room];              // (L+1) x (L+1)
  double coef_train[coef_room];
  double coef_check[coef_room];
  double coef_all[coef_room];
  double best_crit[square_room];   // m x m, index (r, i)
  int best_partner[square_room];   // m x m, index (r, i)
  double model_store[store_room];  // m x m x (L+1), index (r, i, l)
  double syy_train;
  double syy_check;
  double best_so_far;
  int best_var;
  float go_on;
  double compose_work[square_room];  // (m+1) x (m+1)

  // Views with the run's own dimensions.
  mat1<double> x_view() { return {x, n, mp1}; }
  mat1<double> work_view() { return {work_data, mp1, n}; }
  mat1<double> new_view() { return {new_vars, mp1, n}; }
  mat1<double> design_view() { return {design, l + 1, n}; }
  mat1<double> fit_view() { return {fit_work, l + 1, l + 1, fit_room}; }
  mat1<double> range_view() { return {var_range, 2, mp1, 2 * range_variables}; }
  mat1<double> crit_view() { return {best_crit, m, m, square_room}; }
  mat1<int> partner_view() { return {best_partner, m, m, square_room}; }
  cube1<double> store_view() { return {model_store, m, m, l + 1, store_room}; }
  mat1<double> compose_view() { return {compose_work, mp1, mp1, square_room}; }
  vec1<int> order_view() { return {point_order, n}; }
  vec1<double> train_view() { return {coef_train, l + 1}; }
  vec1<double> check_view() { return {coef_check, l + 1}; }
  vec1<double> all_view() { return {coef_all, l + 1}; }
  // Option k of the index array, k = 1..10.
  int im_at(int k) const {
    assert(k >= 1 && k <= option_count);
    return im[k - 1];
  }
};

}  // namespace kerun2

#endif
