// multi: forward stages over a basis of any size.  Each kept model holds the
// rows of its terms in the training moments swept by them, and the diagonal
// and output column of the rest with its terms partialled out: a term is
// tried in O(k^2) and a model grows by one term in O(k p), without the
// p x p matrix of each model.
#include <algorithm>

#include "moments.h"
#include "workers.h"

namespace gmdh {

using namespace combi_detail;

namespace {

// One kept model in partly swept form. Column 0 of rows holds the coefficients; column j holds the
// regression of index j on the model's terms. Row s belongs to order[s], not terms[s], so the two
// lists must not be swapped. Entries of d and c for terms already in the model are only rounding
// residue and are not to be used.
struct node {
  std::vector<int> terms;    // ascending term numbers
  std::vector<int> order;    // indices (term + 1), in the order swept in
  std::vector<double> rows;  // order.size() x (p + 1)
  std::vector<double> d, c;  // (p + 1): pivots and output column left
};

// One parent plus one term. The term set and coefficients are carried along so that the winner
// needs no second fit.
struct candidate {
  double score = INFINITY;
  double value = 0.0;
  int parent = 0;
  int index = 0;  // term + 1
  std::vector<int> terms;
  std::vector<double> beta;  // by `terms`
};

// The coefficients of `n` with index k added (k's pivot sound).
void grown_beta(const node& n, int gs, int k, std::vector<int>& idx,
                std::vector<double>& beta) {
  // The new coefficient is the moment with the residual over the pivot, and the old ones give way
  // to it: with c[k] = 0.3, d[k] = 0.6, r[0] = 0.8 and r[k] = 0.4, bt is 0.5 and the old
  // coefficient becomes 0.8 - 0.4 * 0.5 = 0.6.
  const double bt =
      n.c[static_cast<std::size_t>(k)] / n.d[static_cast<std::size_t>(k)];
  idx = n.order;
  beta.clear();
  for (std::size_t s = 0; s < n.order.size(); ++s) {
    const double* r = n.rows.data() + s * static_cast<std::size_t>(gs);
    beta.push_back(r[0] - r[k] * bt);
  }
  idx.push_back(k);
  beta.push_back(bt);
}

// Builds the child without touching the parent, which several children may read at once. The
// caller must have found k's pivot sound, as it is divided by here.
node grow(const moments& mo, const node& n, int k) {
  const int gs = mo.gs();
  // Row k of the training moments with the model's terms partialled out. A node keeps only the
  // diagonal and column 0 of that matrix, so the row is rebuilt from G.
  std::vector<double> at(static_cast<std::size_t>(gs));
  const double* gk = mo.g.data() + static_cast<std::size_t>(k) * gs;
  for (int j = 0; j < gs; ++j) at[static_cast<std::size_t>(j)] = gk[j];
  for (std::size_t s = 0; s < n.order.size(); ++s) {
    const double f = gk[n.order[s]];
    const double* r = n.rows.data() + s * static_cast<std::size_t>(gs);
    for (int j = 0; j < gs; ++j) at[static_cast<std::size_t>(j)] -= f * r[j];
  }
  const double piv = n.d[static_cast<std::size_t>(k)];
  node out;
  out.terms = n.terms;
  out.terms.insert(std::upper_bound(out.terms.begin(), out.terms.end(), k - 1),
                   k - 1);
  out.order = n.order;
  out.order.push_back(k);
  out.rows.resize(out.order.size() * static_cast<std::size_t>(gs));
  for (std::size_t s = 0; s < n.order.size(); ++s) {
    const double* r = n.rows.data() + s * static_cast<std::size_t>(gs);
    double* o = out.rows.data() + s * static_cast<std::size_t>(gs);
    const double f = r[k] / piv;
    for (int j = 0; j < gs; ++j)
      o[j] = r[j] - f * at[static_cast<std::size_t>(j)];
  }
  double* o = out.rows.data() + n.order.size() * static_cast<std::size_t>(gs);
  for (int j = 0; j < gs; ++j) o[j] = at[static_cast<std::size_t>(j)] / piv;
  out.d = n.d;
  out.c = n.c;
  // Partials the new term out of what is left: with at[j] = 0.3 and piv = 0.9, d[j] falls from 1
  // to 0.9. A term nearly explained by the model thus ends with a tiny pivot.
  for (int j = 0; j < gs; ++j) {
    const double a = at[static_cast<std::size_t>(j)];
    out.d[static_cast<std::size_t>(j)] -= a * a / piv;
    out.c[static_cast<std::size_t>(j)] -= a * at[0] / piv;
  }
  return out;
}

}  // namespace

search_result multi_search(const search_sample& sample, const basis& b,
                           const search_options& options) {
  if (options.keep < 1)
    throw combi_error("multi keeps at least 1 model at each stage, not " +
                      std::to_string(options.keep));
  // The finiteness test is needed as well, since NaN < 0.0 is false.
  if (!std::isfinite(options.margin) || options.margin < 0.0)
    throw combi_error("the stop margin must be a finite number of at least 0");
  const int threads = std::max(1, options.threads);
  const moments mo = prepare(sample, b, options, threads);
  const int p = mo.p;
  const int gs = mo.gs();
  const bool all = needs_all_sums(options.criterion);

  search_result r;
  finish(mo, r);
  r.best_of_size.resize(static_cast<std::size_t>(p));
  // Stage 1 grows from a single empty model, whose pivots and output column are those of G
  // unswept.
  std::vector<node> parents(1);
  parents[0].d.resize(static_cast<std::size_t>(gs));
  parents[0].c.resize(static_cast<std::size_t>(gs));
  for (int j = 0; j < gs; ++j) {
    parents[0].d[static_cast<std::size_t>(j)] = mo.diag(j);
    parents[0].c[static_cast<std::size_t>(j)] =
        mo.g[static_cast<std::size_t>(j) * gs];
  }
  double best_so_far = INFINITY;
  constexpr int chunk = 256;
  const int chunks = (p + chunk - 1) / chunk;
  for (int stage = 1; stage <= p; ++stage) {
    // Every parent with every term it lacks.
    std::vector<std::vector<candidate>> found(parents.size() *
                                              static_cast<std::size_t>(chunks));
    // Each work item writes only its own slots, so no lock is needed and the merged order does not
    // depend on the threads.
    std::vector<std::int64_t> singular(found.size(), 0);
    kerun2::for_each_item(
        threads, static_cast<int>(found.size()), [&](int item, int) {
          // With p = 600 there are 3 chunks a parent; item 4 is parent 1, terms 256 to 511.
          const node& n = parents[static_cast<std::size_t>(item / chunks)];
          const int first = (item % chunks) * chunk;
          const int last = std::min(p, first + chunk);
          std::vector<int> idx;
          std::vector<double> beta;
          std::vector<double> work(
              criterion_room(static_cast<int>(n.order.size()) + 1));
          for (int t = first; t < last; ++t) {
            const int k = t + 1;
            if (std::binary_search(n.terms.begin(), n.terms.end(), t)) continue;
            // Written as a negated "greater" so that a NaN pivot, or a zero one against a zero
            // diagonal, also counts as singular.
            if (!(n.d[static_cast<std::size_t>(k)] >
                  singular_share * mo.diag(k))) {
              ++singular[static_cast<std::size_t>(item)];
              continue;
            }
            grown_beta(n, gs, k, idx, beta);
            const check_sums s =
                checking_sums(mo.c.data(), mo.cs(), idx.data(), beta.data(),
                              static_cast<int>(idx.size()), 0, p + 1, 0, all);
            const double value =
                model_criterion(mo, idx.data(), beta.data(),
                                static_cast<int>(idx.size()), s, work.data());
            // Keeps NaN out of the scores, which would break the ordering the sort needs.
            if (!std::isfinite(value)) continue;
            candidate cand;
            cand.score = score_of(options.criterion, value);
            cand.value = value;
            cand.parent = item / chunks;
            cand.index = k;
            cand.terms = n.terms;
            cand.terms.insert(
                std::upper_bound(cand.terms.begin(), cand.terms.end(), t), t);
            // beta is in sweep order; put it in term order.
            std::vector<std::pair<int, double>> pairs;
            for (std::size_t i = 0; i < idx.size(); ++i)
              pairs.emplace_back(idx[i], beta[i]);
            std::sort(pairs.begin(), pairs.end());
            for (const auto& pr : pairs) cand.beta.push_back(pr.second);
            found[static_cast<std::size_t>(item)].push_back(std::move(cand));
          }
        });
    std::vector<candidate> cands;
    for (std::size_t i = 0; i < found.size(); ++i) {
      r.singular += singular[i];
      for (candidate& cd : found[i]) cands.push_back(std::move(cd));
    }
    r.scored += static_cast<std::int64_t>(cands.size());
    if (cands.empty()) break;
    std::sort(cands.begin(), cands.end(),
              [](const candidate& a, const candidate& b) {
                // Parent number settles the last ties, so the order is total and the sort
                // repeatable.
                if (a.score != b.score) return a.score < b.score;
                if (a.terms != b.terms) return terms_before(a.terms, b.terms);
                return a.parent < b.parent;
              });
    std::vector<const candidate*> kept;
    for (const candidate& cd : cands) {
      if (static_cast<int>(kept.size()) == options.keep) break;
      // Two parents can reach one set: {2} with 5 and {5} with 2. The rounded scores and the tie
      // rule bring such twins together, so comparing with the last kept is enough.
      if (!kept.empty() && kept.back()->terms == cd.terms) continue;
      kept.push_back(&cd);
    }
    r.stages = stage;
    const candidate& top = *kept[0];
    search_model model;
    model.terms = top.terms;
    model.criterion = top.value;
    model.coefficients = data_coefficients(mo, top.terms, top.beta);
    // Recorded before the stop test, so a stage that fails to improve still reports its best
    // model, while r.best stays with the earlier stage.
    r.best_of_size[static_cast<std::size_t>(stage - 1)] = model;
    // Regularity improves by a share of itself, beyond the rounding of the
    // checking moments; the engine's criteria by the margin itself.
    const double floor = 1e-10 * mo.c[0] * mo.y_scale * mo.y_scale / mo.nb;
    // Stage 1 passes outright, as infinity minus a share of infinity is NaN. With a margin of
    // 0.01, regularity 0.04 must fall below 0.0396 less the floor; a criterion of 0.90, scored
    // -0.90, must exceed 0.91.
    const bool improved =
        stage == 1 ||
        (options.criterion == search_criterion::regularity
             ? top.score < best_so_far - options.margin * best_so_far - floor
             : top.score < best_so_far - options.margin);
    if (!improved) break;
    best_so_far = top.score;
    r.best = model;
    if (stage == p) break;
    std::vector<node> next(kept.size());
    kerun2::for_each_item(
        threads, static_cast<int>(kept.size()), [&](int i, int) {
          const candidate& cd = *kept[static_cast<std::size_t>(i)];
          next[static_cast<std::size_t>(i)] =
              grow(mo, parents[static_cast<std::size_t>(cd.parent)], cd.index);
        });
    // Replaced only once every child is built, because grow reads the old parents.
    parents = std::move(next);
  }
  return r;
}

}  // namespace gmdh
