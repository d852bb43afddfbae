// The engine's shared data: the static tables of one run, their layouts and
// the limits their sizes set.
//
// Every table is 1-based with the first index running fastest.  The views
// below are the one place where a 1-based index becomes a 0-based offset; in
// builds with assertions they check every index against the table's room.
#ifndef ENGINE_RUN_SHARED_DATA_H
#define ENGINE_RUN_SHARED_DATA_H

#include <cassert>
#include <cstddef>

namespace kerun2 {

// Limits of the deck that the tables can hold.
inline constexpr int max_points = 200;     // N
inline constexpr int max_variables = 64;   // m+1
inline constexpr int max_x_values = 3000;  // N * (m+1)
inline constexpr int max_terms = 6;        // L
inline constexpr int name_length = 20;     // a variable name
inline constexpr int title_length = 55;    // the title of the data

// 1-based vector view: v(i) is element i.
template <class T>
class vec1 {
 public:
  vec1(T* base, std::ptrdiff_t room) : base_{base}, room_{room} {}
  T& operator()(std::ptrdiff_t i) const {
    assert(i >= 1 && i <= room_);
    return base_[i - 1];
  }
  T* data() const { return base_; }

 private:
  T* base_;
  std::ptrdiff_t room_;
};

// 1-based matrix view with leading dimension ld: a(i, j) is element
// (i-1) + ld*(j-1) of the table.
template <class T>
class mat1 {
 public:
  mat1(T* base, std::ptrdiff_t ld, std::ptrdiff_t room)
      : base_{base}, ld_{ld}, room_{room} {}
  T& operator()(std::ptrdiff_t i, std::ptrdiff_t j) const {
    const std::ptrdiff_t k = (i - 1) + ld_ * (j - 1);
    assert(i >= 1 && j >= 1 && k < room_);
    return base_[k];
  }
  // Address of element (1, j): the ld values of column j are adjacent.
  T* column(std::ptrdiff_t j) const { return &(*this)(1, j); }
  std::ptrdiff_t ld() const { return ld_; }
  T* data() const { return base_; }

 private:
  T* base_;
  std::ptrdiff_t ld_;
  std::ptrdiff_t room_;
};

// 1-based three-index view: a(r, i, l) is element
// (r-1) + ld1*(i-1) + ld1*ld2*(l-1).
template <class T>
class cube1 {
 public:
  cube1(T* base, std::ptrdiff_t ld1, std::ptrdiff_t ld2, std::ptrdiff_t room)
      : base_{base}, ld1_{ld1}, ld2_{ld2}, room_{room} {}
  T& operator()(std::ptrdiff_t r, std::ptrdiff_t i, std::ptrdiff_t l) const {
    const std::ptrdiff_t k = (r - 1) + ld1_ * (i - 1) + ld1_ * ld2_ * (l - 1);
    assert(r >= 1 && i >= 1 && l >= 1 && k < room_);
    return base_[k];
  }

 private:
  T* base_;
  std::ptrdiff_t ld1_;
  std::ptrdiff_t ld2_;
  std::ptrdiff_t room_;
};

// The static tables of one run.  Value-initialise it (`shared_data{}` or
// `std::make_unique<shared_data>()`) so that everything starts at zero.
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

  double x[max_x_values];  // N x (m+1), variable by variable
  char var_names[max_variables][name_length];
  char title[title_length];
  int im[10];                 // im(k) is im[k-1]
  double var_range[2 * 100];  // 2 x (m+1)
  int point_order[max_points];
  double work_data[4096];  // (m+1) x N, point by point
  double new_vars[4096];   // (m+1) x N, point by point
  double design[1400];     // (L+1) x N, point by point
  double fit_work[49];     // (L+1) x (L+1)
  double coef_train[7];
  double coef_check[7];
  double coef_all[7];
  double best_crit[4096];     // m x m, index (r, i)
  int best_partner[4096];     // m x m, index (r, i)
  double model_store[28672];  // m x m x (L+1), index (r, i, l)
  double syy_train;
  double syy_check;
  double best_so_far;
  int best_var;
  float go_on;
  double compose_work[4096];

  // Views with the run's own dimensions.
  mat1<double> x_view() { return {x, n, max_x_values}; }
  mat1<double> work_view() { return {work_data, mp1, 4096}; }
  mat1<double> new_view() { return {new_vars, mp1, 4096}; }
  mat1<double> design_view() { return {design, l + 1, 1400}; }
  mat1<double> range_view() { return {var_range, 2, 200}; }
  mat1<double> crit_view() { return {best_crit, m, 4096}; }
  mat1<int> partner_view() { return {best_partner, m, 4096}; }
  cube1<double> store_view() { return {model_store, m, m, 28672}; }
  vec1<int> order_view() { return {point_order, max_points}; }
  int& im_at(int k) { return im[k - 1]; }
};

}  // namespace kerun2

#endif
