// The last step of a subset choice: the chosen terms fitted again on the
// training and checking points together; and every term so, no search.
#include "moments.h"
#include "search.h"

namespace gmdh {

namespace {

// The moments of `b` with the training and checking points together as
// the training points (the checking points listed again only because
// prepare scores a model on them): the scaling over the same points as
// the search's, the same ridge on the terms as scaled.
combi_detail::moments all_points_moments(const search_sample& sample,
                                         const basis& b,
                                         const search_options& options) {
  search_sample s = sample;
  s.training.insert(s.training.end(), sample.checking.begin(),
                    sample.checking.end());
  search_options o = options;
  o.criterion = search_criterion::regularity;
  return combi_detail::prepare(s, b, o, 1);
}

}  // namespace

search_model refit_on_all_points(const search_sample& sample, const basis& b,
                                 const search_options& options,
                                 const search_model& chosen) {
  if (chosen.terms.empty()) return chosen;
  // A basis of the chosen terms alone.
  basis own;
  own.arguments = b.arguments;
  own.kind = b.kind;
  std::vector<int> all;
  for (const int t : chosen.terms) {
    own.terms.push_back(b.terms.at(static_cast<std::size_t>(t)));
    all.push_back(static_cast<int>(all.size()));
  }
  search_model out =
      combi_detail::refit(all_points_moments(sample, own, options), all);
  // Singular on all the points (only by rounding, as the training points
  // alone were not): the training fit stays.
  if (out.coefficients.size() != chosen.terms.size() + 1) return chosen;
  out.terms = chosen.terms;
  out.criterion = chosen.criterion;
  return out;
}

search_result full_fit(const search_sample& sample, const basis& b,
                       const search_options& options) {
  const combi_detail::moments mo = all_points_moments(sample, b, options);
  std::vector<int> all;
  for (int k = 0; k < b.size(); ++k) all.push_back(k);
  search_result r;
  r.best = combi_detail::refit(mo, all);
  r.best.criterion = NAN;
  if (r.best.coefficients.size() != all.size() + 1) r.best.terms.clear();
  r.scored = 1;
  combi_detail::finish(mo, r);
  return r;
}

}  // namespace gmdh
