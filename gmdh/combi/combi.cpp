// combi: every non-empty subset of at most 20 terms.
//
// The subsets are cut into tasks by their highest terms (a fixed prefix of
// p - 10 bits, whatever the thread count): a task sweeps its prefix into the
// training moments once, partials the prefix out of the checking moments
// with that fit, and then visits the 2^10 subsets of the low terms in
// Gray-code order on an 11 x 11 matrix, each subset one sweep (in or out)
// from the one before and its criterion a quadratic form in its own
// coefficients.  For accuracy the five low terms are swept on a copy of the
// matrix of the higher ones, taken again whenever one of those changes, so
// no matrix sees more than 32 sweeps of a term in and out.
#include <algorithm>
#include <bit>
#include <cstring>

#include "moments.h"
#include "workers.h"

namespace gmdh {

using namespace combi_detail;

namespace {

constexpr int free_bits = 10;
constexpr int copy_bits = 5;

// The best subset of one size: smaller score, then lower terms.
struct best_entry {
  double score = INFINITY;
  std::uint32_t mask = 0;
  bool set = false;
};

bool mask_before(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t d = a ^ b;
  return (a & d & (~d + 1)) != 0;
}

struct best_sink {
  std::vector<best_entry> best;  // by size
  std::int64_t scored = 0;
  std::int64_t singular = 0;
  explicit best_sink(int p) : best(static_cast<std::size_t>(p + 1)) {}
  void offer(int size, std::uint32_t mask, double, double score, const double*,
             const double*, int, int) {
    ++scored;
    best_entry& e = best[static_cast<std::size_t>(size)];
    if (!(score < INFINITY)) return;  // not finite: never chosen
    if (e.set &&
        !(score < e.score || (score == e.score && mask_before(mask, e.mask))))
      return;
    e.score = score;
    e.mask = mask;
    e.set = true;
  }
  void merge(const best_sink& o) {
    scored += o.scored;
    singular += o.singular;
    for (std::size_t k = 0; k < best.size(); ++k) {
      const best_entry& e = o.best[k];
      if (!e.set) continue;
      best_entry& mine = best[k];
      if (!mine.set || e.score < mine.score ||
          (e.score == mine.score && mask_before(e.mask, mine.mask)))
        mine = e;
    }
  }
};

// One task: the subsets whose terms free..p-1 are those of `prefix`.  WS:
// the low block's size when known at compile time (free + 1), else 0.
template <int WS, class Sink>
void run_task(const moments& mo, std::uint32_t prefix, int free, Sink& sink) {
  const int p = mo.p;
  const int gs = p + 1;
  const int cs = p + 2;
  const std::int64_t subsets = std::int64_t{1} << free;
  // The training moments with the prefix swept in.
  std::vector<double> t0 = mo.g;
  for (int t = free; t < p; ++t) {
    if ((prefix >> (t - free) & 1u) == 0) continue;
    const int k = t + 1;
    if (!(t0[static_cast<std::size_t>(k) * gs + k] >
          singular_share * mo.diag(k))) {
      sink.singular += prefix == 0 ? subsets - 1 : subsets;
      return;
    }
    sweep(t0.data(), gs, gs, gs, k, true);
  }
  const int pre_size = std::popcount(prefix);
  const std::uint32_t high_mask = prefix << free;

  // The low block: output and terms 0..free-1 (indices 0..free).
  const int ws = WS > 0 ? WS : free + 1;
  std::vector<double> w0(static_cast<std::size_t>(ws) * ws);
  for (int i = 0; i < ws; ++i)
    for (int j = 0; j < ws; ++j)
      w0[static_cast<std::size_t>(i) * ws + j] =
          t0[static_cast<std::size_t>(i) * gs + j];

  // The checking moments of the residual output and low terms with the
  // prefix partialled out by its training fit, of 1, and of the output:
  // q = free + 3 vectors, combinations of C's.
  const int q = free + 3;
  std::vector<double> tm(static_cast<std::size_t>(cs) * q, 0.0);  // cs x q
  for (int col = 0; col <= free; ++col) {
    tm[static_cast<std::size_t>(col) * q + col] = 1.0;
    for (int t = free; t < p; ++t)
      if (prefix >> (t - free) & 1u)
        tm[static_cast<std::size_t>(t + 1) * q + col] =
            -t0[static_cast<std::size_t>(t + 1) * gs + col];
  }
  tm[static_cast<std::size_t>(p + 1) * q + free + 1] = 1.0;
  tm[static_cast<std::size_t>(0) * q + free + 2] = 1.0;
  std::vector<double> ct(static_cast<std::size_t>(cs) * q, 0.0);
  for (int i = 0; i < cs; ++i)
    for (int l = 0; l < cs; ++l) {
      const double v = mo.c[static_cast<std::size_t>(i) * cs + l];
      if (v == 0.0) continue;
      for (int col = 0; col < q; ++col)
        ct[static_cast<std::size_t>(i) * q + col] +=
            v * tm[static_cast<std::size_t>(l) * q + col];
    }
  std::vector<double> mt(static_cast<std::size_t>(q) * q, 0.0);
  for (int i = 0; i < cs; ++i)
    for (int r = 0; r < q; ++r) {
      const double v = tm[static_cast<std::size_t>(i) * q + r];
      if (v == 0.0) continue;
      for (int col = 0; col < q; ++col)
        mt[static_cast<std::size_t>(r) * q + col] +=
            v * ct[static_cast<std::size_t>(i) * q + col];
    }

  const bool all = needs_all_sums(mo.options.criterion);
  const search_criterion crit = mo.options.criterion;
  const int split = std::min(free, copy_bits);
  std::vector<double> h = w0;
  std::vector<double> w = w0;
  std::uint32_t hset = 0, hskip = 0, wset = 0, wskip = 0;

  // Sweeps the bits of `set` into `a` (a copy of `from`), ascending; the
  // bits whose pivots are too small are returned, left out.
  const auto rebuild = [&](std::vector<double>& a,
                           const std::vector<double>& from, std::uint32_t set) {
    a = from;
    std::uint32_t skip = 0;
    for (std::uint32_t s = set; s != 0; s &= s - 1) {
      const int k = std::countr_zero(s) + 1;
      if (a[static_cast<std::size_t>(k) * ws + k] > singular_share * mo.diag(k))
        sweep(a.data(), ws, ws, ws, k, true);
      else
        skip |= 1u << (k - 1);
    }
    return skip;
  };
  // One term in or out of `a` (skip empty before).
  const auto flip = [&](std::vector<double>& a, int bit, bool in) {
    const int k = bit + 1;
    if (in && !(a[static_cast<std::size_t>(k) * ws + k] >
                singular_share * mo.diag(k)))
      return 1u << bit;
    sweep(a.data(), ws, ws, ws, k, in);
    return 0u;
  };

  int idx[free_bits];
  double beta[free_bits];
  // Criteria 3..8: every term's coefficient, the prefix's from its fit
  // less the low terms' share, and the room of the checking fit.
  const bool compare = compares_fits(crit);
  int idx_all[combi_max_terms];
  double beta_all[combi_max_terms];
  std::vector<double> work(compare ? criterion_room(p) : 0);
  const auto score = [&]() {
    if (hskip != 0 || wskip != 0) {
      ++sink.singular;
      return;
    }
    const std::uint32_t low = hset | wset;
    int k = 0;
    for (std::uint32_t s = low; s != 0; s &= s - 1) {
      const int i = std::countr_zero(s) + 1;
      idx[k] = i;
      beta[k] = w[static_cast<std::size_t>(i) * ws];
      ++k;
    }
    const check_sums sums =
        checking_sums(mt.data(), q, idx, beta, k, 0, free + 1, free + 2, all);
    double value;
    if (compare) {
      int n = 0;
      for (int i = 0; i < k; ++i) {
        idx_all[n] = idx[i];
        beta_all[n++] = beta[i];
      }
      for (int t = free; t < p; ++t) {
        if ((prefix >> (t - free) & 1u) == 0) continue;
        const double* row = t0.data() + static_cast<std::size_t>(t + 1) * gs;
        double v = row[0];
        for (int i = 0; i < k; ++i) v -= row[idx[i]] * beta[i];
        idx_all[n] = t + 1;
        beta_all[n++] = v;
      }
      value = model_criterion(mo, idx_all, beta_all, n, sums, work.data());
    } else {
      value = criterion_value(mo, sums);
    }
    const double sc = score_of(crit, value);
    sink.offer(pre_size + k, high_mask | low, value, sc, w.data(), t0.data(),
               ws, gs);
  };

  if (prefix != 0) score();
  for (std::int64_t step = 1; step < subsets; ++step) {
    const int bit = std::countr_zero(static_cast<std::uint64_t>(step));
    const std::uint32_t b = 1u << bit;
    if (bit >= split) {
      const bool in = (hset & b) == 0;
      hset ^= b;
      if (hskip == 0)
        hskip = flip(h, bit, in);
      else
        hskip = rebuild(h, w0, hset);
      wskip = rebuild(w, h, wset);
    } else {
      const bool in = (wset & b) == 0;
      wset ^= b;
      if (hskip == 0) {
        if (wskip == 0)
          wskip = flip(w, bit, in);
        else
          wskip = rebuild(w, h, wset);
      }
    }
    score();
  }
}

// Every task, in the order of their prefixes.
template <class Sink>
void for_every_task(const moments& mo, int threads, std::vector<Sink>& sinks) {
  const int free = std::min(mo.p, free_bits);
  const int tasks = 1 << (mo.p - free);
  kerun2::for_each_item(threads, tasks, [&](int task, int worker) {
    Sink& sink = sinks[static_cast<std::size_t>(worker)];
    if (free == free_bits)
      run_task<free_bits + 1>(mo, static_cast<std::uint32_t>(task), free, sink);
    else
      run_task<0>(mo, static_cast<std::uint32_t>(task), free, sink);
  });
}

void check_combi_basis(const basis& b) {
  if (b.size() > combi_max_terms)
    throw combi_error("combi tries every subset of at most " +
                      std::to_string(combi_max_terms) +
                      " terms, and the basis has " + std::to_string(b.size()) +
                      ": use multi for a larger basis");
}

}  // namespace

bool search_criterion_available(int engine_criterion) {
  return engine_criterion >= 0 && engine_criterion <= 8;
}

search_result combi_search(const search_sample& sample, const basis& b,
                           const search_options& options) {
  check_combi_basis(b);
  const int threads = std::max(1, options.threads);
  const moments mo = prepare(sample, b, options, threads);
  std::vector<best_sink> sinks(static_cast<std::size_t>(threads),
                               best_sink(mo.p));
  for_every_task(mo, threads, sinks);
  best_sink all(mo.p);
  for (const best_sink& s : sinks) all.merge(s);

  search_result r;
  finish(mo, r);
  r.scored = all.scored;
  r.singular = all.singular;
  r.best_of_size.resize(static_cast<std::size_t>(mo.p));
  double best_score = INFINITY;
  int best_size = 0;
  for (int k = 1; k <= mo.p; ++k) {
    const best_entry& e = all.best[static_cast<std::size_t>(k)];
    if (!e.set) continue;
    std::vector<int> terms;
    for (std::uint32_t s = e.mask; s != 0; s &= s - 1)
      terms.push_back(std::countr_zero(s));
    r.best_of_size[static_cast<std::size_t>(k - 1)] = refit(mo, terms);
    // Sizes ascending: a tie keeps the fewer terms.
    if (e.score < best_score) {
      best_score = e.score;
      best_size = k;
    }
  }
  if (best_size > 0)
    r.best = r.best_of_size[static_cast<std::size_t>(best_size - 1)];
  return r;
}

namespace {

struct visit_sink {
  const moments* mo;
  const std::function<void(std::uint32_t, const std::vector<double>&, double)>*
      visit;
  int free;
  std::int64_t singular = 0;
  void offer(int, std::uint32_t mask, double value, double, const double* w,
             const double* t0, int ws, int gs) {
    // The coefficients of the low terms from the swept block, those of the
    // prefix from the prefix's fit less the low terms' share.
    std::vector<int> terms;
    std::vector<double> beta;
    for (std::uint32_t s = mask; s != 0; s &= s - 1) {
      const int t = std::countr_zero(s);
      terms.push_back(t);
      if (t < free) {
        beta.push_back(w[static_cast<std::size_t>(t + 1) * ws]);
      } else {
        double v = t0[static_cast<std::size_t>(t + 1) * gs];
        for (std::uint32_t l = mask & ((1u << free) - 1); l != 0; l &= l - 1) {
          const int u = std::countr_zero(l) + 1;
          v -= t0[static_cast<std::size_t>(t + 1) * gs + u] *
               w[static_cast<std::size_t>(u) * ws];
        }
        beta.push_back(v);
      }
    }
    (*visit)(mask, data_coefficients(*mo, terms, beta), value);
  }
};

}  // namespace

void combi_each_subset(
    const search_sample& sample, const basis& b, const search_options& options,
    const std::function<void(std::uint32_t, const std::vector<double>&,
                             double)>& visit) {
  check_combi_basis(b);
  const moments mo = prepare(sample, b, options, 1);
  std::vector<visit_sink> sinks{
      visit_sink{&mo, &visit, std::min(mo.p, free_bits)}};
  for_every_task(mo, 1, sinks);
}

}  // namespace gmdh
