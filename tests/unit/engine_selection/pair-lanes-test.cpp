// The pair lanes against the scalar procedures (yy1, lsqfit, sel1), bit for
// bit: one group's fits, and whole selection rows on decks of mixed
// magnitude, with every criterion, L = 3..6, both second inputs, and without
// and with a ridge term.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "design.h"
#include "engine_error.h"
#include "engine_paths.h"
#include "pair_lanes.h"
#include "point_tables.h"
#include "run_sequence.h"
#include "selection.h"
#include "shared_data.h"

namespace {

class null_output : public kerun2::line_output {
 public:
  void put(std::string_view) override {}
  void end_line() override { ++lines; }
  int lines = 0;
};

// The same value: the same bits, or both NaN (a NaN's sign and payload
// follow the operand order the compiler picks, which no output shows: a NaN
// prints as "NaN" and compares as one).
bool same_values(const double* a, const double* b, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    if (std::memcmp(&a[k], &b[k], sizeof(double)) != 0 &&
        !(std::isnan(a[k]) && std::isnan(b[k]))) {
      return false;
    }
  }
  return true;
}
template <std::size_t N>
bool same_values(const double (&a)[N], const double (&b)[N]) {
  return same_values(a, b, N);
}

struct rng {
  std::uint64_t s;
  std::uint64_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return s >> 11;
  }
  double unit() { return static_cast<double>(next()) / 9007199254740992.0; }
  int below(int k) {
    return static_cast<int>(next() % static_cast<unsigned>(k));
  }
};

// Kinds of data: values spread over many decades; exact copies and
// multiples of other columns and constant or zero columns (collinear and
// dropped terms); values so small that the single-precision product of r_A
// falls below the normal range and flushes to zero (undefined criteria);
// values so large that they overflow single precision (the fatal overflow);
// wild values: infinities, NaNs, signed zeros and values near the largest
// double, as a deck whose range overflows leaves them after normalisation.
enum class data_kind { mixed, collinear, tiny, huge, wild };

struct deck_shape {
  int n;
  int mp1;
  int na;
  int nb;
};

kerun2::point_tables make_deck(deck_shape shape, int l, int criterion,
                               int option, data_kind kind, std::uint64_t seed) {
  kerun2::point_tables d;
  d.size(shape.n, shape.mp1, l);
  d->n = shape.n;
  d->mp1 = shape.mp1;
  d->m = shape.mp1 - 1;
  d->na = shape.na;
  d->nb = shape.nb;
  d->l = l;
  d->im[2] = option;
  d->im[6] = criterion;
  rng g{seed};
  const kerun2::mat1<double> x = d->x_view();
  const int m = d->m;
  for (int k = 1; k <= shape.mp1; ++k) {
    const int decade = kind == data_kind::mixed ? g.below(13) - 6 : 0;
    const double scale = std::pow(10.0, decade);
    for (int p = 1; p <= shape.n; ++p) {
      double v = g.unit();
      switch (kind) {
        case data_kind::mixed:
          v = (v - 0.3) * scale * std::pow(10.0, g.below(3) - 1);
          break;
        case data_kind::collinear:
          if (k > 1 && k <= m && k % 3 == 0) {
            v = 2.0 * x(p, k - 1);
          } else if (k > 1 && k <= m && k % 4 == 0) {
            v = x(p, 1);
          } else if (k == 5 && k <= m) {
            v = 0.75;
          } else if (k == 7 && k <= m) {
            v = 0.0;
          } else if (k != shape.mp1) {
            v = std::floor(v * 8.0) / 8.0;  // few distinct values
          }
          break;
        case data_kind::tiny:
          v = v * 2e-11;  // syy_check * S2 near 2^-126
          break;
        case data_kind::huge:
          v = (v + 0.5) * 1e21;
          break;
        case data_kind::wild: {
          const double specials[] = {std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(),
                                     -0.0,
                                     0.0,
                                     1e300,
                                     -1e300};
          if (g.below(6) == 0) {
            v = specials[g.below(7)];
          }
          break;
        }
      }
      x(p, k) = v;
    }
  }
  // A permutation for the working order, and work_data gathered through it.
  for (int q = 1; q <= shape.n; ++q) {
    d->point_order[q - 1] = q;
  }
  for (int q = shape.n; q > 1; --q) {
    std::swap(d->point_order[q - 1], d->point_order[g.below(q)]);
  }
  const kerun2::mat1<double> w = d->work_view();
  for (int q = 1; q <= shape.n; ++q) {
    for (int k = 1; k <= shape.mp1; ++k) {
      w(k, q) = x(d->point_order[q - 1], k);
    }
  }
  for (int q = d->na + 1; q <= d->na + d->nb; ++q) {
    d->syy_check = d->syy_check + w(shape.mp1, q) * w(shape.mp1, q);
  }
  std::memcpy(d->new_vars, d->work_data,
              sizeof(double) * static_cast<std::size_t>(shape.mp1 * shape.n));
  for (int q = 1; q <= d->na; ++q) {
    d->syy_train = d->syy_train + w(shape.mp1, q) * w(shape.mp1, q);
  }
  d->best_so_far = -2.0;
  return d;
}

// The ridge terms of the fits the tests try: none (the package's fits) and
// one that is not a short binary fraction.
constexpr float ridges[] = {0.0f, 0.1f};

// A deck and the lanes' work area with its row prepared.
struct prepared_row {
  kerun2::point_tables d;
  kerun2::pair_lanes_area area;
  prepared_row(deck_shape shape, int l, int criterion, int option,
               data_kind kind, std::uint64_t seed, float ridge)
      : d(make_deck(shape, l, criterion, option, kind, seed)),
        area(d->m, d->n) {
    kerun2::pair_lanes_row(
        area.work(), {d->x, d->work_data, d->point_order, option, d->mp1, d->m,
                      d->n, d->na, d->nb, l, criterion, d->syy_check,
                      kerun2::engine_rules{}.tolerance, ridge});
  }
};

struct run_result {
  std::unique_ptr<kerun2::point_tables> d;
  int r = 0;
  int overflow_lines = 0;
  std::string fatal;  // message of a fatal error, empty without one
};

run_result run_rows(const kerun2::point_tables& start,
                    const engine_paths::path& path, float ridge) {
  engine_paths::use(path);
  run_result out;
  out.d = std::make_unique<kerun2::point_tables>(start);
  null_output report;
  kerun2::engine_rules rules;
  rules.ridge = ridge;
  try {
    out.r = kerun2::selection_rows(**out.d, report, nullptr, rules);
  } catch (const kerun2::fatal_error& e) {
    out.fatal = std::to_string(e.status()) + " " + e.what();
  }
  out.overflow_lines = report.lines;
  return out;
}

// Whole tables compared as bytes: signed zeros and NaNs included.
void expect_same_run(const run_result& a, const run_result& b,
                     const std::string& what) {
  EXPECT_EQ(a.fatal, b.fatal) << what;
  EXPECT_EQ(a.r, b.r) << what;
  EXPECT_EQ(a.overflow_lines, b.overflow_lines) << what;
  const kerun2::shared_data& x = **a.d;
  const kerun2::shared_data& y = **b.d;
  const auto values = static_cast<std::size_t>(x.mp1 * x.n);
  EXPECT_TRUE(same_values(x.best_crit, y.best_crit)) << what;
  EXPECT_EQ(0,
            std::memcmp(x.best_partner, y.best_partner, sizeof x.best_partner))
      << what;
  EXPECT_TRUE(same_values(x.model_store, y.model_store)) << what;
  EXPECT_TRUE(same_values(x.new_vars, y.new_vars, values)) << what;
  EXPECT_TRUE(same_values(x.work_data, y.work_data, values)) << what;
  EXPECT_TRUE(same_values(&x.best_so_far, &y.best_so_far, 1)) << what;
  EXPECT_EQ(x.best_var, y.best_var) << what;
  EXPECT_EQ(x.go_on, y.go_on) << what;
}

const char* kind_name(data_kind k) {
  switch (k) {
    case data_kind::mixed:
      return "mixed";
    case data_kind::collinear:
      return "collinear";
    case data_kind::tiny:
      return "tiny";
    case data_kind::huge:
      return "huge";
    case data_kind::wild:
      return "wild";
  }
  return "?";
}

TEST(PairLanes, WholeRowsMatchTheScalarProcedures) {
  engine_paths::guard guard;
  const deck_shape shapes[] = {
      {23, 11, 9, 9},    // 10 partners: two full groups and a tail of two
      {17, 6, 8, 9},     // 5 partners, no examination points
      {30, 14, 10, 12},  // 13 partners
      {14, 5, 13, 0},    // no checking points: every criterion undefined
      {12, 6, 0, 10},    // no training points
      {60, 17, 30, 25},  // 16 partners: four full groups
  };
  const data_kind kinds[] = {data_kind::mixed, data_kind::collinear,
                             data_kind::tiny, data_kind::huge, data_kind::wild};
  int fatal_runs = 0;
  int runs = 0;
  // Runs with a ridge, and those whose stored coefficients it changes.
  int ridge_runs = 0;
  int ridge_changed = 0;
  std::uint64_t seed = 1;
  for (const deck_shape& shape : shapes) {
    for (int l = 3; l <= 6; ++l) {
      for (int criterion = 1; criterion <= 8; ++criterion) {
        for (int option = 0; option <= 1; ++option) {
          for (data_kind kind : kinds) {
            const auto start =
                make_deck(shape, l, criterion, option, kind, seed++);
            std::unique_ptr<kerun2::point_tables> no_ridge;
            for (const float ridge : ridges) {
              // With a ridge, the smallest and the largest L (each L's
              // kernel with a ridge meets every pair below).
              if (ridge != 0.0f && l != 3 && l != 6) {
                continue;
              }
              const std::string what =
                  "n " + std::to_string(shape.n) + " m+1 " +
                  std::to_string(shape.mp1) + " L " + std::to_string(l) +
                  " criterion " + std::to_string(criterion) + " option " +
                  std::to_string(option) + " " + kind_name(kind) + " ridge " +
                  std::to_string(ridge);
              run_result plain = run_rows(start, engine_paths::scalar, ridge);
              for (const engine_paths::path& path : engine_paths::lanes) {
                expect_same_run(plain, run_rows(start, path, ridge),
                                what + " " + path.name);
              }
              if (ridge == 0.0f) {
                fatal_runs += plain.fatal.empty() ? 0 : 1;
                ++runs;
                no_ridge = std::move(plain.d);
                continue;
              }
              ++ridge_runs;
              if (plain.fatal.empty() &&
                  !same_values((**no_ridge).model_store,
                               (**plain.d).model_store)) {
                ++ridge_changed;
              }
            }
          }
        }
      }
    }
  }
  // The huge decks must reach the fatal overflow in some runs, and most
  // runs must not.
  EXPECT_GT(fatal_runs, 0);
  EXPECT_LT(fatal_runs, runs / 2);
  // The ridge reaches the rows' fits.
  EXPECT_GT(ridge_changed, ridge_runs / 3);
}

// Scores one pair into a fresh record cell (-2.0, partner 0); returns the
// cell, or the fatal error's message.
struct pair_score {
  double crit = -2.0;
  int partner = 0;
  std::string fatal;
};

template <class F>
pair_score score_with(F score) {
  pair_score out;
  try {
    score(&out.crit, &out.partner);
  } catch (const kerun2::fatal_error& e) {
    out.fatal = e.what();
  }
  return out;
}

// Every pair of one row, one group at a time, against yy1, lsqfit and sel1:
// the training and checking fits, and the criterion each pair alone would
// record (or the fatal overflow it raises).
TEST(PairLanes, EveryPairMatchesLsqfitAndSel1) {
  engine_paths::guard guard;
  engine_paths::use(engine_paths::scalar);  // lsqfit with the plain sums
  const data_kind kinds[] = {data_kind::mixed, data_kind::collinear,
                             data_kind::tiny, data_kind::huge, data_kind::wild};
  int recorded = 0;
  int fatal = 0;
  int pairs = 0;
  for (const float ridge : ridges) {
    for (int l = 3; l <= 6; ++l) {
      for (int criterion = 1; criterion <= 8; ++criterion) {
        for (int option = 0; option <= 1; ++option) {
          for (data_kind kind : kinds) {
            const deck_shape shape{21, 10, 10, 8};
            prepared_row row(shape, l, criterion, option, kind,
                             100 + l * 71 + criterion * 7 + option, ridge);
            kerun2::point_tables& d = row.d;
            kerun2::pair_lanes_work& work = row.area.work();
            for (const engine_paths::path& path : engine_paths::lanes) {
              for (int i = 1; i <= d->m; ++i) {
                for (int j0 = 1; j0 <= d->m; j0 += kerun2::pair_lane_width) {
                  kerun2::pair_lane_group g;
                  kerun2::pair_lanes_group(work, path.set, i, j0, g);
                  for (int lane = 0;
                       lane < kerun2::pair_lane_width && j0 + lane <= d->m;
                       ++lane) {
                    const int j = j0 + lane;
                    const std::string what =
                        "L " + std::to_string(l) + " criterion " +
                        std::to_string(criterion) + " option " +
                        std::to_string(option) + " " + kind_name(kind) + " i " +
                        std::to_string(i) + " j " + std::to_string(j) +
                        " ridge " + std::to_string(ridge);
                    kerun2::yy1(d->x_view(), d->design_view(), d->work_view(),
                                i, j, l, d->mp1, d->n, l + 1, 1,
                                d->order_view(), option);
                    double train[7];
                    double check[7] = {};
                    kerun2::lsqfit(d->n, l + 1, l + 1, 1, d->design_view(),
                                   {train, l + 1}, d->fit_view(), l, 1, d->na,
                                   0.001f, ridge);
                    EXPECT_TRUE(same_values(train, g.coef_train[lane],
                                            static_cast<std::size_t>(l + 1)))
                        << what;
                    if (criterion >= 3) {
                      kerun2::lsqfit(d->n, l + 1, l + 1, 1, d->design_view(),
                                     {check, l + 1}, d->fit_view(), l,
                                     d->na + 1, d->na + d->nb, 0.001f, ridge);
                      EXPECT_TRUE(same_values(check, g.coef_check[lane],
                                              static_cast<std::size_t>(l + 1)))
                          << what;
                    }
                    // The record tables of one row and variable: m = 1.
                    const pair_score scalar =
                        score_with([&](double* c, int* p) {
                          kerun2::sel1(1, 1, j, {train, l + 1}, {check, l + 1},
                                       d->design_view(), {c, 1, 1, 1}, l, l + 1,
                                       d->n, 1, d->na + 1, d->na + d->nb,
                                       d->syy_check, criterion, {p, 1, 1, 1});
                        });
                    const pair_score lanes = score_with([&](double* c, int* p) {
                      kerun2::pair_lanes_score(work, g, lane, 1, 1, j,
                                               {c, 1, 1, 1}, {p, 1, 1, 1});
                    });
                    EXPECT_TRUE(same_values(&scalar.crit, &lanes.crit, 1))
                        << what;
                    EXPECT_EQ(scalar.partner, lanes.partner) << what;
                    EXPECT_EQ(scalar.fatal, lanes.fatal) << what;
                    recorded += scalar.partner != 0 ? 1 : 0;
                    fatal += scalar.fatal.empty() ? 0 : 1;
                    ++pairs;
                  }
                }
              }
            }
          }
        }
      }
    }
  }
  // Most pairs score; some are undefined, some overflow.
  EXPECT_GT(recorded, pairs / 2);
  EXPECT_GT(fatal, 0);
  EXPECT_LT(recorded + fatal, pairs);
}

// The groups of a row computed a variable at a time, the positions in
// blocks, against each group computed alone in one pass: blocks that end
// inside the training positions, across the start of the checking ones and
// inside them.
TEST(PairLanes, BlocksOfPositionsGiveTheGroupsOfOnePass) {
  constexpr int block = kerun2::pair_lane_block;
  const deck_shape shape{2 * block + 300, 7, block + 200, block + 100};
  int groups_compared = 0;
  for (const float ridge : ridges) {
    for (int l = 3; l <= 6; ++l) {
      for (int criterion = 1; criterion <= 8; ++criterion) {
        // With a ridge, three criteria: r_A; the coefficients' agreement;
        // r_B with the outputs' agreement.
        if (ridge != 0.0f && criterion != 1 && criterion != 4 &&
            criterion != 7) {
          continue;
        }
        for (int option = 0; option <= 1; ++option) {
          prepared_row row(shape, l, criterion, option, data_kind::mixed,
                           900 + l * 71 + criterion * 7 + option, ridge);
          kerun2::point_tables& d = row.d;
          kerun2::pair_lanes_work& work = row.area.work();
          const kerun2::criterion_needs needs =
              kerun2::needs_of_criterion(criterion);
          const int groups = kerun2::pair_lane_groups(d->m);
          // 1, 2 and 5 workers: items of 3, 3 and 1 variables; then the
          // most variables one call takes.
          for (const engine_paths::path& path : engine_paths::lanes) {
            for (int threads : {1, 2, 5, 0}) {
              std::vector<kerun2::pair_lane_group> all(
                  static_cast<std::size_t>(d->m * groups));
              if (threads > 0) {
                kerun2::pair_lanes_all_groups(work, path.set, threads,
                                              all.data());
              } else {
                const int last = kerun2::pair_lane_variables;
                kerun2::pair_lanes_variables(work, path.set, 1, last,
                                             all.data());
                kerun2::pair_lanes_variables(
                    work, path.set, last + 1, d->m,
                    all.data() + static_cast<std::ptrdiff_t>(last) * groups);
              }
              for (int i = 1; i <= d->m; ++i) {
                for (int g = 0; g < groups; ++g) {
                  kerun2::pair_lane_group alone;
                  kerun2::pair_lanes_group(work, path.set, i,
                                           g * kerun2::pair_lane_width + 1,
                                           alone);
                  const kerun2::pair_lane_group& b =
                      all[static_cast<std::size_t>((i - 1) * groups + g)];
                  const std::string what =
                      std::string(path.name) + " L " + std::to_string(l) +
                      " criterion " + std::to_string(criterion) + " option " +
                      std::to_string(option) + " i " + std::to_string(i) +
                      " group " + std::to_string(g) + " threads " +
                      std::to_string(threads) + " ridge " +
                      std::to_string(ridge);
                  const auto lanes = static_cast<std::size_t>(l + 1);
                  for (int lane = 0; lane < kerun2::pair_lane_width; ++lane) {
                    EXPECT_TRUE(same_values(alone.coef_train[lane],
                                            b.coef_train[lane], lanes))
                        << what;
                    if (needs.check_fit()) {
                      EXPECT_TRUE(same_values(alone.coef_check[lane],
                                              b.coef_check[lane], lanes))
                          << what;
                    }
                  }
                  if (needs.agreement()) {
                    EXPECT_TRUE(same_values(alone.p, b.p)) << what;
                    EXPECT_TRUE(same_values(alone.r, b.r)) << what;
                  }
                  if (needs.corr_a) {
                    EXPECT_TRUE(same_values(alone.s1, b.s1)) << what;
                    EXPECT_TRUE(same_values(alone.s2, b.s2)) << what;
                  }
                  if (needs.corr_b) {
                    EXPECT_TRUE(same_values(alone.e, b.e)) << what;
                  }
                  ++groups_compared;
                }
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(groups_compared, 0);
}

}  // namespace
