"""Bad inputs: a ValueError in gmdh fit's words (column, row, limit)."""

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone

import kerun2


def table(rows=12, cols=3, seed=0):
    rng = np.random.default_rng(seed)
    X = rng.uniform(1, 10, size=(rows, cols))
    return X, X[:, 0] * 2 + X[:, 1] ** 2 + rng.normal(0, 0.1, rows)


def with_value(a, at, v):
    a = a.copy()
    a[at] = v
    return a


X, y = table()

# (X, y, parameters, the message)
FIT_CASES = [
    (with_value(X, (3, 1), np.nan), y, {}, 'X row 3, column "x2": a missing value (NaN)'),
    (with_value(X, (0, 2), np.inf), y, {}, 'X row 0, column "x3": "inf" is not a number'),
    (with_value(X, (5, 0), -np.inf), y, {}, 'X row 5, column "x1": "-inf" is not a number'),
    (X, with_value(y, 7, np.nan), {}, 'X row 7, column "y": a missing value (NaN)'),
    (X[:1], y[:1], {}, "X: 1 point (rows with values); the engine needs at least 2, one to train on and one to check"),
    (X[:, :1], y, {"algorithm": "mia"}, "X: 2 columns used; the engine needs at least two arguments and the output"),
    (np.ones((12, 64)), y, {}, "X: 65 columns used; the engine takes at most 64 (63 arguments and the output)"),
    (X, y, {"terms": 7}, "terms: Value 7 not in range 3 to 6"),
    (X, y, {"criterion": 9}, "criterion: Value 9 not in range 0 to 8"),
    (X, y, {"criterion": 0}, "--criterion 0 (regularity) is combi's and multi's; the rows of pairs take 1 to 8"),
    (X, y, {"holdout": "first"}, "holdout: first not in {random,last}"),
    (X, y, {"threads": 0}, "threads: 0 is not a thread count (1 or more, at most 256)"),
    (X, y, {"tune": True, "tune_grid": "terms=9"}, '--tune-grid "terms=9": "9": terms takes 3..6'),
    (X, y, {"tune_grid": "terms=4"}, "tune_grid requires tune=True"),
    (X, y, {"tune": True, "folds": 1}, "--folds 1: at least 2 folds are needed"),
    (X, y, {"train": 100}, "more than the 12 points of X"),
    (X, y, {"terms": "six"}, "terms: 'six' is not a whole number"),
    (X, y, {"title": "a\ttab"}, "title: a control character (0x09) cannot stand in a title"),
    # combi, multi, the ridge and the series, in gmdh fit's words.
    (X, y, {"algorithm": "ga"}, "algorithm: ga not in {mia,combi,multi,full}"),
    (X, y, {"algorithm": "combi", "basis": "cubic"}, "basis: cubic not in {linear,interactions,quadratic}"),
    (X, y, {"algorithm": "combi", "degree": 0}, "degree: Value 0 not in range 1 to 20"),
    (X, y, {"algorithm": "multi", "keep": 0}, "keep: Value 0 not in range 1 to 1000"),
    (X, y, {"ridge": -1}, "--ridge -1: the ridge term is a finite number of at least 0"),
    (X, y, {"ridge": float("inf")}, "--ridge inf: the ridge term is a finite number of at least 0"),
    (X, y, {"ridge": "a lot"}, "ridge: 'a lot' is not a number"),
    (X, y, {"basis": "quadratic"}, "--basis quadratic: the candidate terms of combi and multi; give --algorithm combi or multi"),
    (X, y, {"algorithm": "mia", "degree": 2}, "--degree: the powers of one argument for combi and multi, not --algorithm mia"),
    (X, y, {"algorithm": "combi", "degree": 2},
     "--degree 2: the powers of a single argument, and the table gives 3 arguments; give --basis for several"),
    (table(cols=7)[0], y, {"algorithm": "combi", "basis": "quadratic"},
     "--algorithm combi: the quadratic basis of 7 arguments has 35 terms, and combi tries every subset of at most 20"),
    (X, y, {"refit": "maybe"}, "refit: maybe not in {yes,no}"),
    (X, y, {"lags": "auto", "algorithm": "multi"}, "--lags auto with --algorithm multi: the lags are chosen by the rows of pairs"),
    (X, y, {"period": 12}, "period requires lags"),
    (X, y, {"lags": 2, "period": 0}, "period: Value 0 not in range 1 to 100000"),
    (X, y, {"lags": "x9:1"}, 'X: lags "x9:1": no column "x9" in the table (its columns: x1, x2, x3, y)'),
    (X, y, {"lags": "two"}, '--lags "two": "two" is not a count of lags (a whole number from 1 to 100000)'),
    (X, y, {"lags": True}, 'lags: True is neither a count of lags nor a text of gmdh fit\'s --lags ("1-3,12", "auto")'),
    (X, y, {"lags": 0}, '--lags "0": a count of lags is at least 1'),
    (X[:4], y[:4], {"lags": 3}, "X: 1 point (rows with values); the engine needs at least 2"),
    (with_value(X, (5, 1), np.nan), y, {"lags": 2}, 'X row 5, column "x2": a missing value (NaN)'),
]


@pytest.mark.parametrize("X,y,params,message", FIT_CASES)
def test_fit_refuses(X, y, params, message):
    with pytest.raises(ValueError) as e:
        kerun2.GMDHRegressor(**params).fit(X, y)
    assert message in str(e.value)


@pytest.mark.parametrize("params", [{}, {"algorithm": "combi"}, {"algorithm": "multi", "basis": "quadratic"}])
def test_predict_refuses(params):
    model = kerun2.GMDHRegressor(**params).fit(X, y)
    used = [k for k in range(3) if "x%d" % (k + 1) in model.equation()][0]
    with pytest.raises(ValueError, match='X row 2, column "x%d": a missing value' % (used + 1)):
        model.predict(with_value(X, (2, used), np.nan))
    with pytest.raises(ValueError, match="X has 2 features, but GMDHRegressor is expecting 3"):
        model.predict(X[:, :2])
    with pytest.raises(ValueError, match="2D array"):
        model.predict(X[0])


def test_unknown_parameter():
    with pytest.raises(TypeError, match="unexpected keyword arguments: colour"):
        kerun2.GMDHRegressor(colour=3)


def test_parameters_stored_untouched():
    params = dict(kerun2.GMDHRegressor().get_params())
    assert params == {
        "terms": 6, "train": None, "check": None, "seed": 1, "holdout": "random",
        "title": None, "criterion": None, "order": 1, "design": 0, "list_outputs": None,
        "list_models": 0, "tune": False, "tune_grid": None, "folds": 5, "threads": None,
        "categorical": None, "numeric": None,
        "algorithm": None, "basis": None, "degree": None, "keep": 3, "ridge": 0.0, "refit": "yes",
        "lags": None, "period": None,
    }
    odd = kerun2.GMDHRegressor(terms="six", holdout=3)
    assert odd.get_params()["terms"] == "six" and odd.get_params()["holdout"] == 3
    assert kerun2.GMDHRegressor().set_params(terms=3).terms == 3
    given = {"algorithm": "multi", "basis": "interactions", "degree": 2, "keep": 5, "ridge": 0.25,
             "lags": "flow:1-3", "period": 12, "criterion": 0}
    again = clone(kerun2.GMDHRegressor(**given)).get_params()
    assert {k: again[k] for k in given} == given
    assert kerun2.GMDHRegressor().set_params(**given).get_params() == kerun2.GMDHRegressor(**given).get_params()


def test_predict_names_the_first_bad_value():
    """Of several bad values, the first in row order, then column order."""
    model = kerun2.GMDHRegressor().fit(X, y)
    used = [k for k in range(3) if "x%d" % (k + 1) in model.equation()]
    bad = with_value(with_value(X, (6, used[0]), np.nan), (4, used[-1]), np.inf)
    with pytest.raises(ValueError, match='X row 4, column "x%d": "inf" is not a number' % (used[-1] + 1)):
        model.predict(bad)
    bad = with_value(bad, (4, used[0]), -np.inf)
    with pytest.raises(ValueError, match='X row 4, column "x%d": "-inf"' % (used[0] + 1)):
        model.predict(bad)


@pytest.mark.parametrize("cells", [
    pd.Categorical(["red", "blue", "red"] * 4),
    np.array(["red", "blue", "red"] * 4, dtype=object),
    pd.array(["red", "blue", "red"] * 4, dtype="string"),
])
def test_text_columns_of_every_kind(cells):
    """A category, object or string column of a DataFrame is a text column:
    the same indicator of its level "blue" (the reference is "red", the
    more frequent) from each, and one model."""
    frame = pd.DataFrame({"a": X[:, 0], "colour": cells, "b": X[:, 1]})
    model = kerun2.GMDHRegressor().fit(frame, y)
    inputs, arguments = model.run_.inputs
    assert inputs == [("a", None), ("colour", ["blue", "red"]), ("b", None)]
    assert arguments == [(0, None), (1, "blue"), (2, None)]
    reference = kerun2.GMDHRegressor().fit(
        pd.DataFrame({"a": X[:, 0], "colour": ["red", "blue", "red"] * 4, "b": X[:, 1]}), y)
    assert model.equation() == reference.equation()
    assert model.predict(frame).tobytes() == reference.predict(frame).tobytes()


def test_frame_columns_of_any_number_type():
    """Columns of ints, float32 and float64 in one frame: the model of the
    same values as one float64 array."""
    frame = pd.DataFrame({"a": np.round(X[:, 0] * 100).astype(np.int64),
                          "b": X[:, 1].astype(np.float32), "c": X[:, 2]})
    by_frame = kerun2.GMDHRegressor().fit(frame, y)
    by_array = kerun2.GMDHRegressor().fit(frame.to_numpy(dtype=np.float64), y)
    assert by_frame.predict(frame).tobytes() == by_array.predict(frame.to_numpy(dtype=np.float64)).tobytes()
    assert list(by_frame.feature_names_in_) == ["a", "b", "c"]


@pytest.mark.parametrize("cells,message", [
    (pd.array([1, 2, None] * 4, dtype="Int64"), 'X row 2, column "c": a missing value (NaN)'),
    (pd.date_range("2020-01-01", periods=12), 'X, column "c": dates or times (datetime64[ns])'),
    (pd.timedelta_range("1 day", periods=12), 'X, column "c": dates or times (timedelta64[ns])'),
])
def test_frame_columns_refused(cells, message):
    frame = pd.DataFrame({"a": X[:, 0], "b": X[:, 1], "c": cells})
    with pytest.raises(ValueError) as e:
        kerun2.GMDHRegressor().fit(frame, y)
    assert message in str(e.value)


@pytest.mark.parametrize("params,message", [
    ({"categorical": ["nope"]}, 'X: --categorical: no column is named "nope"'),
    ({"numeric": "colour", "categorical": "colour"}, 'the column "colour" is named in both --categorical and --numeric'),
    ({"categorical": [3]}, "categorical: 3 is not a column name"),
])
def test_text_column_options_refused(params, message):
    frame = pd.DataFrame({"a": X[:, 0], "colour": ["red", "blue", "red"] * 4, "b": X[:, 1]})
    with pytest.raises(ValueError, match=message):
        kerun2.GMDHRegressor(**params).fit(frame, y)
