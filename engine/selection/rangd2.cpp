// Ordering of the data points into training, checking and examination
// samples, and the gather of the data in that order.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "selection.h"
#include "shared_data.h"
#include "workers.h"

namespace kerun2 {

static const line_description point_order_line{"(1X,20I6)"};

// order(1..T) := the points 1..T as inserted one by one, in deck order, each
// in front of the first entry e of the list with d(p) - d(e) > 0 (appended
// when there is none).  The list stays in non-increasing distance with
// equal distances in deck order, which a stable sort by decreasing distance
// gives in O(T log T): for distances that are not NaN, d(p) - d(e) > 0
// exactly when d(p) > d(e) (the difference of two unequal doubles is never
// rounded to zero, and an overflow is +inf).  A NaN orders nothing, so with
// one the insertion itself runs.
static void rank_by_distance(const vec1<double>& dist, int t,
                             const vec1<int>& order) {
  bool any_nan = false;
  for (int p = 1; p <= t; ++p) {
    any_nan = any_nan || std::isnan(dist(p));
  }
  if (!any_nan) {
    for (int p = 1; p <= t; ++p) {
      order(p) = p;
    }
    std::stable_sort(order.data(), order.data() + t,
                     [&dist](int a, int b) { return dist(a) > dist(b); });
    return;
  }
  for (int p = 1; p <= t; ++p) {
    int at = p;
    for (int q = 1; q <= p - 1; ++q) {
      if (dist(p) - dist(order(q)) > 0.0) {
        at = q;
        break;
      }
    }
    for (int q = p; q > at; --q) {
      order(q) = order(q - 1);
    }
    order(at) = p;
  }
}

// rangd2: fixes the working order of the N points and copies the data into
// work_data in that order.
//
//   t            [in]  T = NA+NB, the points 1..T that are ordered; the
//                      points T+1..N keep their deck order.
//   mp1          [in]  m+1, variables (the output last); leading dimension
//                      of work_data and new_vars.
//   n            [in]  N, points; leading dimension of x.
//   x            [in]  x(1:N, 1:m+1), variable by variable, deck order,
//                      normalised.
//   work_data    [out] work_data(1:m+1, 1:N), point by point:
//                      work_data(k,q) = x(point_order(q), k).
//   point_order  [out] point_order(1:N), the deck number at each working
//                      position; a permutation of 1..N.
//   mode         [in]  im(2):
//                        1      ranked by decreasing distance from the
//                               centre, then odd ranks first, even after
//                        2      ranked by decreasing distance
//                        other  deck order, then odd deck numbers first,
//                               even after
//   report       [out] point_order(1:N) in lines of "(1X,20I6)".
//
// The ranking is that of a stable insertion: a point goes in front of the
// first entry of strictly smaller distance, so equal distances keep deck
// order (rank_by_distance).
void rangd2(int t, int mp1, int n, mat1<const double> x, mat1<double> work_data,
            vec1<int> point_order, int mode, line_output& report, int threads) {
  expect_agree(x.rows() == n && x.cols() == mp1, "rangd2: x is N x (m+1)");
  expect_agree(
      work_data.rows() == mp1 && work_data.cols() == n && mp1 <= max_variables,
      "rangd2: work_data is (m+1) x N, m+1 <= 64");
  expect_agree(point_order.size() == n && t <= n,
               "rangd2: N point numbers, T <= N");
  const int m = mp1 - 1;
  const mat1<const double>& xv = x;
  const mat1<double>& wd = work_data;
  const vec1<int>& order = point_order;
  // Each point's values and each variable's sum are independent of the
  // others: spread over the workers when the table is large.
  const int work_threads = worth_workers(n, mp1) ? threads : 1;

  if (mode == 1 || mode == 2) {
    // mean(k) := (sum_{p=1..T} x(p,k)) / T, k = 1..m
    double mean_room[max_variables];
    const vec1<double> mean{mean_room, mp1};
    for_each_item(work_threads, m, [&](int item, int) {
      const int k = item + 1;
      double s = 0.0;
      for (int p = 1; p <= t; ++p) {
        s += xv(p, k);
      }
      mean(k) = s / static_cast<double>(t);
    });
    // d(p) := sum_{k=1..m} (x(p,k) - mean(k))^2, p = 1..T
    std::vector<double> dist_room(static_cast<std::size_t>(t));
    const vec1<double> dist{dist_room.data(), t};
    for_each_block(work_threads, t, [&](int first, int last) {
      for (int p = first; p <= last; ++p) {
        double s = 0.0;
        for (int k = 1; k <= m; ++k) {
          const double dev = xv(p, k) - mean(k);
          s += dev * dev;
        }
        dist(p) = s;
      }
    });
    rank_by_distance(dist, t, order);
  } else {
    for (int q = 1; q <= t; ++q) {
      order(q) = q;
    }
  }

  if (mode != 2) {
    // Entries at odd positions first, then those at even positions, each
    // in their previous order.
    std::vector<int> kept_room(static_cast<std::size_t>(t));
    const vec1<int> kept{kept_room.data(), t};
    for (int q = 1; q <= t; ++q) {
      kept(q) = order(q);
    }
    int at = 1;
    for (int q = 1; q <= t; q += 2) {
      order(at) = kept(q);
      ++at;
    }
    for (int q = 2; q <= t; q += 2) {
      order(at) = kept(q);
      ++at;
    }
  }

  for (int q = t + 1; q <= n; ++q) {
    order(q) = q;
  }

  // work_data(k,q) := x(point_order(q), k)
  for_each_block(work_threads, n, [&](int first, int last) {
    for (int q = first; q <= last; ++q) {
      for (int k = 1; k <= mp1; ++k) {
        wd(k, q) = xv(order(q), k);
      }
    }
  });

  write_statement(
      report, point_order_line,
      std::span<const int>{point_order.data(), static_cast<std::size_t>(n)});
}

}  // namespace kerun2
