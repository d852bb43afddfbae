"""kerun2: the GMDH engine and the gmdh workbench's fit as a scikit-learn
estimator.

    import kerun2
    model = kerun2.GMDHRegressor(terms=6).fit(X, y)
    model.predict(X_new)
    print(model.equation())
    model.save("plant.run")          # a run directory, as `gmdh fit` makes
    again = kerun2.load("plant.run")

The fit is the one `gmdh fit` makes on a table of the same values and
options: the same deck, the same engine run, the same model.
"""

import inspect
import warnings

import numpy as np
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.utils import check_array, check_consistent_length, column_or_1d
from sklearn.utils.validation import check_is_fitted

from . import _kerun2

__all__ = ["GMDHRegressor", "load", "FitWarning"]

# gmdh fit's options the estimator takes, with the CLI's defaults: one table,
# in the C++ module, for the parameters, their defaults and their checks.
_OPTIONS = [(name, default) for name, default in _kerun2.options()]


class FitWarning(UserWarning):
    """What `gmdh fit` says on standard error as a warning."""


class GMDHRegressor(RegressorMixin, BaseEstimator):
    """GMDH regression by the engine of kerun2, as `gmdh fit` runs it.

    The parameters are gmdh fit's options by the same names (dashes as
    underscores) and defaults; see `gmdh fit --help`.  `threads=None` takes
    the processors this process may run on; the model is the same for every
    count, and predict spreads large tables' rows over as many threads.  NaN and infinite values are errors (gmdh fit drops such rows).
    """

    def __init__(self, **params):
        unknown = sorted(set(params) - {name for name, _ in _OPTIONS})
        if unknown:
            raise TypeError(
                "GMDHRegressor got unexpected keyword arguments: " + ", ".join(unknown)
            )
        for name, default in _OPTIONS:
            setattr(self, name, params.get(name, default))

    # -- fitting -------------------------------------------------------------

    def _options(self):
        return {name: getattr(self, name) for name, _ in _OPTIONS}

    def fit(self, X, y):
        if y is None:
            raise ValueError(
                "GMDHRegressor requires y to be passed, but the target y is None."
            )
        output_name = getattr(y, "name", None)
        if _is_frame(X):
            # Column by column: each column of numbers goes to the fit as it
            # is held (no copy of the frame), a text column as its cells.
            self._check_feature_names(X, reset=True)
            self._check_n_features(X, reset=True)
            columns = [_frame_column(X.iloc[:, k]) for k in range(X.shape[1])]
            n_samples = X.shape[0]
        else:
            # NaN and infinite values are refused by the fit itself, in gmdh
            # fit's words.
            X = self._validate_data(
                X, dtype=np.float64, force_all_finite=False, ensure_min_samples=1
            )
            columns = [X[:, k] for k in range(X.shape[1])]
            n_samples = X.shape[0]
        y = check_array(
            y, ensure_2d=False, dtype=np.float64, force_all_finite=False, input_name="y"
        )
        y = column_or_1d(y, warn=True)
        if len(y) != n_samples:
            check_consistent_length(np.empty((n_samples, 0)), y)
        names = self._argument_names(len(columns))
        output = _output_name(output_name, names)
        try:
            run = _kerun2.fit(columns, y, names + [output], self._options(), "X")
        except ValueError as e:
            # The shape in scikit-learn's words too.
            if n_samples == 1 or len(columns) == 1:
                shape = "n_samples = 1" if n_samples == 1 else "n_features = 1"
                raise ValueError("%s (%s)" % (e, shape)) from None
            raise
        self._take_run(run)
        return self

    def _argument_names(self, count):
        names = getattr(self, "feature_names_in_", None)
        if names is not None:
            return [str(n) for n in names]
        return ["x%d" % (k + 1) for k in range(count)]

    def _take_run(self, run):
        for text in run.warnings:
            warnings.warn(text, FitWarning, stacklevel=3)
        self.run_ = run
        self.output_name_ = run.names[-1]
        if run.is_series:
            # A series' model takes its lagged columns, as gmdh predict does:
            # "flow[t-1]" beside "rain".
            names = run.names[:-1]
            self.n_features_in_ = len(names)
            self.feature_names_in_ = np.array(names, dtype=object)
        tuning = run.tuning
        if tuning is not None:
            self.cv_results_, self.best_index_ = _cv_results(tuning)
            self.best_params_ = self.cv_results_["params"][self.best_index_]
            self.best_score_ = self.cv_results_["mean_test_score"][self.best_index_]

    # -- using the model -----------------------------------------------------

    def _checked_X(self, X):
        """The model's arguments at the points of X, a row a point, and for
        each point whether a text cell holds a level the fit never saw."""
        check_is_fitted(self, "run_")
        inputs = self.run_.inputs
        if inputs is None:
            values = self._validate_data(X, dtype=np.float64, force_all_finite=False, reset=False)
            return np.ascontiguousarray(values), None
        return _arguments_of_texts(self, X, *inputs)

    def predict(self, X):
        X, _ = self._checked_X(X)
        return self.run_.predict(X, threads=self.threads)

    def outside_fitted_range(self, X):
        """For each row, whether a value the model uses lies outside the
        range of the training and checking points, or a text cell holds a
        level the fit never saw (as gmdh predict warns)."""
        X, unseen = self._checked_X(X)
        outside = self.run_.outside(X, threads=self.threads)
        return outside if unseen is None else outside | unseen

    def equation(self):
        """The final model's equations, the text `gmdh equation` prints."""
        check_is_fitted(self, "run_")
        return self.run_.equation()

    def forecast(self, steps=None, future=None):
        """The steps past the series' last row of a model fitted with lags,
        each from the forecasts before it, as `gmdh forecast` makes them: a
        DataFrame of its columns (step, the clock's column where the series
        has one, forecast, lower80, upper80, lower95, upper95).  `future`
        holds the arguments' values past the series' end (a DataFrame or a
        dict of columns, by the series' column names), as --future does;
        `steps` is --steps (default: one period, else 10)."""
        import io

        import pandas as pd

        check_is_fitted(self, "run_")
        if future is not None:
            future = {str(name): np.asarray(future[name], dtype=np.float64) for name in future}
        text = self.run_.forecast(steps, future, "future")
        return pd.read_csv(io.StringIO(text), float_precision="round_trip")

    def save(self, path, force=False):
        """Writes the run directory `path`, as `gmdh fit --dir path` does;
        gmdh predict, report and export take it."""
        check_is_fitted(self, "run_")
        self.run_.save(str(path), force)

    def _more_tags(self):
        return {"allow_nan": False, "poor_score": False, "requires_y": True}


def _is_frame(X):
    """A pandas DataFrame (pandas itself is not needed otherwise)."""
    return type(X).__module__.split(".")[0] == "pandas" and hasattr(X, "iloc") and X.ndim == 2


def _frame_column(c):
    """A DataFrame's column for the fit: its numbers as float64 (the
    column's own memory when it holds float64), or, for a category, object
    or string column (the text columns of gmdh fit), its cells as texts
    (None where a cell is missing)."""
    dtype = c.dtype
    if dtype == object or getattr(dtype, "name", "") in ("category", "string"):
        return [None if _missing(v) else str(v) for v in c.tolist()]
    if isinstance(dtype, np.dtype) and dtype.kind in "biuf":
        return np.asarray(c, dtype=np.float64)
    if getattr(dtype, "kind", "") in ("M", "m"):
        raise ValueError(
            'X, column "%s": dates or times (%s); give them as numbers (days, '
            "say) or as texts" % (c.name, dtype)
        )
    try:
        # pandas' own number types: a missing value as NaN, which the fit
        # refuses by row and column.
        return c.to_numpy(dtype=np.float64, na_value=np.nan)
    except (TypeError, ValueError):
        raise ValueError(
            'X, column "%s": values of %s, neither numbers nor texts' % (c.name, dtype)
        ) from None


def _arguments_of_texts(model, X, inputs, arguments):
    """The deck's arguments of a model with text columns at the points of
    X (a DataFrame, by its columns' names; else a table whose columns are
    feature_names_in_): numbers as they are, each indicator 1 where its
    column's text is its level; and where a text is no level of the fit."""
    names = [str(n) for n in getattr(model, "feature_names_in_", [n for n, _ in inputs])]
    if _is_frame(X):
        model._check_feature_names(X, reset=False)
        model._check_n_features(X, reset=False)

        def cells(name):
            return X[name].tolist()
    else:
        X = np.asarray(X, dtype=object)
        if X.ndim != 2 or X.shape[1] != len(names):
            raise ValueError(
                "X: %s; the model takes a table of %d columns (%s)"
                % ("shape %s" % (X.shape,), len(names), ", ".join(names))
            )

        def cells(name):
            return X[:, names.index(name)].tolist()
    rows = len(X)
    unseen = np.zeros(rows, dtype=bool)
    columns = []
    for name, levels in inputs:
        given = cells(name)
        if levels is None:
            try:
                columns.append(np.array(given, dtype=np.float64))
            except (TypeError, ValueError):
                raise ValueError('X, column "%s": a value that is not a number' % name) from None
            continue
        texts = []
        for r, v in enumerate(given):
            if _missing(v):
                raise ValueError('X, column "%s", row %d: a missing value' % (name, r))
            texts.append(str(v).strip())
        texts = np.array(texts, dtype=object)
        unseen |= ~np.isin(texts, np.array(levels, dtype=object))
        columns.append(texts)
    out = np.empty((rows, len(arguments)), dtype=np.float64)
    for j, (k, level) in enumerate(arguments):
        out[:, j] = columns[k] if level is None else (columns[k] == level)
    return out, unseen


def _missing(v):
    return v is None or (isinstance(v, float) and v != v) or type(v).__name__ in ("NAType", "NaTType")


def _output_name(name, names):
    name = str(name) if name is not None else "y"
    while name in names:
        name += "_"
    return name


def _cv_results(tuning):
    """The tuning's scores in the shape of scikit-learn's cv_results_: the
    score is the negated root-mean-square error on the held-out fold."""
    sets = tuning["sets"]
    folds = tuning["folds"]
    results = {}
    keys = ("design", "criterion", "terms", "order")
    # A grid over the algorithms and the ridge, or the lags of lags="auto":
    # their parameters too, so that set_params(**params) fits the set.
    if any(s["algorithm"] != "mia" or s["ridge"] != 0 for s in sets):
        keys += ("algorithm", "basis", "ridge")
    if any(s["lags"] is not None for s in sets):
        keys += ("lags",)
    for key in keys:
        results["param_" + key] = np.ma.MaskedArray(
            [s[key] for s in sets], mask=False, dtype=object
        )
    results["params"] = [{key: s[key] for key in keys} for s in sets]
    for k in range(folds):
        results["split%d_test_score" % k] = np.array([-s["fold_errors"][k] for s in sets])
    mean = np.array([-s["cv_error"] for s in sets])
    results["mean_test_score"] = mean
    results["std_test_score"] = np.array([s["spread"] for s in sets])
    # Ranks as scikit-learn gives them: 1 the best, ties sharing the lowest,
    # sets without a score last.
    order = np.where(np.isnan(mean), -np.inf, mean)
    rank = np.array([1 + np.sum(order > v) for v in order], dtype=np.int32)
    results["rank_test_score"] = rank
    return results, tuning["chosen"]


def load(path):
    """The fitted estimator of a run directory that `gmdh fit` (or save)
    made: its model.json, checked on reading."""
    run = _kerun2.load(str(path))
    model = GMDHRegressor()
    settings = run.settings
    for name in ("terms", "criterion", "order", "design", "list_models", "seed", "holdout",
                 "algorithm", "basis", "degree", "keep", "ridge", "lags", "period"):
        setattr(model, name, settings[name])
    names = run.names
    # A model with text columns takes each text column once, not its
    # indicators.
    inputs = run.inputs
    features = names[:-1] if inputs is None else [n for n, _ in inputs[0]]
    model.n_features_in_ = len(features)
    model.feature_names_in_ = np.array(features, dtype=object)
    model._take_run(run)
    return model


GMDHRegressor.__init__.__signature__ = inspect.Signature(
    [inspect.Parameter("self", inspect.Parameter.POSITIONAL_OR_KEYWORD)]
    + [
        inspect.Parameter(name, inspect.Parameter.KEYWORD_ONLY, default=default)
        for name, default in _OPTIONS
    ]
)
