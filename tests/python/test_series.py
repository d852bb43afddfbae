"""A series through Python (lags, period) gives the model gmdh fit --lags
gives on a table of the same values: the rows in the given order, the last
examining, the lagged columns named as gmdh fit names them, a column under
a clock's name the clock."""

import io
import json
import os

import numpy as np
import pandas as pd
import pytest

import kerun2
from conftest import predicted, read_table, run_gmdh


def series_table(rows=36):
    """flow follows its last value and the rain; month is the clock."""
    rng = np.random.default_rng(3)
    rain = np.round(rng.uniform(0, 5, rows), 1)
    flow = np.zeros(rows)
    flow[0] = 10
    for t in range(1, rows):
        flow[t] = round(0.6 * flow[t - 1] + 1.5 * rain[t] + 2 + rng.normal(0, 0.3), 2)
    return pd.DataFrame({"month": np.arange(1, rows + 1), "rain": rain, "flow": flow})


def model_json(run_dir):
    with open(os.path.join(run_dir, "model.json"), encoding="utf-8") as f:
        m = json.load(f)
    m.pop("table")  # where the values came from: a file or a frame
    return m


# (gmdh fit's options, the same as parameters, the lagged columns by hand:
# name -> (column, lag))
CASES = [
    (["--lags", "2"], {"lags": 2},
     {"flow[t-1]": ("flow", 1), "flow[t-2]": ("flow", 2), "rain[t-1]": ("rain", 1), "rain[t-2]": ("rain", 2)}),
    (["--lags", "flow:1-2;rain:0-1", "--terms", "4", "--period", "12"],
     {"lags": "flow:1-2;rain:0-1", "terms": 4, "period": 12},
     {"flow[t-1]": ("flow", 1), "flow[t-2]": ("flow", 2), "rain": ("rain", 0), "rain[t-1]": ("rain", 1)}),
    (["--lags", "1", "--algorithm", "combi", "--basis", "quadratic"],
     {"lags": 1, "algorithm": "combi", "basis": "quadratic"},
     {"flow[t-1]": ("flow", 1), "rain[t-1]": ("rain", 1)}),
    (["--lags", "2", "--tune", "--tune-grid", "terms=3,4 criterion=1,2 design=0 order=1", "--folds", "3"],
     {"lags": 2, "tune": True, "tune_grid": "terms=3,4 criterion=1,2 design=0 order=1", "folds": 3},
     {"flow[t-1]": ("flow", 1), "flow[t-2]": ("flow", 2), "rain[t-1]": ("rain", 1), "rain[t-2]": ("rain", 2)}),
    (["--lags", "auto:2"], {"lags": "auto:2"}, None),
]


@pytest.mark.parametrize("cli,params,lagged", CASES)
def test_same_series_model_as_gmdh_fit(tmp_path, cli, params, lagged):
    data = series_table()
    data.to_csv(tmp_path / "s.csv", index=False)
    run_gmdh("fit", tmp_path / "s.csv", "--dir", tmp_path / "cli.run", "--threads", "2", *cli)
    frame = read_table(tmp_path / "s.csv")
    model = kerun2.GMDHRegressor(title="s.csv", threads=3, **params).fit(frame.iloc[:, :-1], frame["flow"])
    model.save(tmp_path / "py.run")
    cli_model = model_json(tmp_path / "cli.run")
    assert model_json(tmp_path / "py.run") == cli_model
    assert cli_model["series"]["clock"] == "month"
    written = sorted(os.listdir(tmp_path / "cli.run"))
    assert sorted(os.listdir(tmp_path / "py.run")) == written
    for f in set(written) - {"model.json"}:  # points.npy too: no row names
        assert (tmp_path / "py.run" / f).read_bytes() == (tmp_path / "cli.run" / f).read_bytes(), f
    assert model.equation() == run_gmdh("equation", tmp_path / "cli.run").decode()
    names = [c["name"] for c in cli_model["deck_columns"]][:-1]
    assert list(model.feature_names_in_) == names
    if lagged is not None:
        assert names == list(lagged)
    # The lagged columns as the model takes them, made by hand from the
    # series; gmdh predict on the same table.
    longest = max(int(c["lag"]) for c in cli_model["deck_columns"])
    by_hand = pd.DataFrame(
        {n: data[c].shift(lag) for n, (c, lag) in (lagged or {}).items()}
        or {c["name"]: data[c["name"].split("[")[0]].shift(c["lag"]) for c in cli_model["deck_columns"][:-1]}
    ).iloc[longest:]
    by_hand.to_csv(tmp_path / "lagged.csv", index=False)
    rows = predicted(run_gmdh("predict", tmp_path / "cli.run", tmp_path / "lagged.csv"))
    lagged_frame = read_table(tmp_path / "lagged.csv")
    assert model.predict(lagged_frame).tolist() == [v for v, _ in rows]
    assert model.outside_fitted_range(lagged_frame).tolist() == [o for _, o in rows]
    # And the run loaded back holds the parameters that fit it.
    again = kerun2.load(tmp_path / "cli.run")
    assert again.lags == cli_model["series"]["lags"]
    assert np.array_equal(again.predict(lagged_frame), model.predict(lagged_frame))


# (gmdh fit's options, gmdh forecast's, the same as parameters of forecast)
FORECASTS = [
    (["--lags", "flow:1-2"], ["--steps", "4"], {"steps": 4}),
    (["--lags", "2", "--algorithm", "multi"], ["--steps", "3", "--future", "future.csv"],
     {"steps": 3, "future": {"rain": [1.5, 0.0, 4.0]}}),
    (["--lags", "flow:1-3;rain:0-1", "--period", "4"], ["--future", "future.csv"],
     {"future": pd.DataFrame({"rain": [1.5, 0.0, 4.0, 2.5], "other": [9.0, 9.0, 9.0, 9.0]})}),
]


@pytest.mark.parametrize("cli,steps,params", FORECASTS)
def test_forecast_as_gmdh_forecast(tmp_path, cli, steps, params):
    data = series_table()
    data.to_csv(tmp_path / "s.csv", index=False)
    (tmp_path / "future.csv").write_text("rain\n1.5\n0\n4\n2.5\n")
    run_gmdh("fit", tmp_path / "s.csv", "--dir", tmp_path / "cli.run", *cli)
    theirs = run_gmdh("forecast", tmp_path / "cli.run", *steps, cwd=tmp_path)
    params_fit = {"lags": cli[1]}
    if "--algorithm" in cli:
        params_fit["algorithm"] = cli[cli.index("--algorithm") + 1]
    if "--period" in cli:
        params_fit["period"] = int(cli[cli.index("--period") + 1])
    model = kerun2.GMDHRegressor(**params_fit).fit(data.iloc[:, :-1], data["flow"])
    ours = model.forecast(**params)
    assert list(ours.columns) == ["step", "month", "forecast", "lower80", "upper80", "lower95", "upper95"]
    assert ours.equals(pd.read_csv(io.BytesIO(theirs), float_precision="round_trip"))
    assert ours["month"].tolist() == list(range(37, 37 + len(ours)))
    if cli[1] == "flow:1-2":
        # The first step is the model at the series' last two values.
        last = pd.DataFrame({"flow[t-1]": [data["flow"].iloc[-1]], "flow[t-2]": [data["flow"].iloc[-2]]})
        assert ours["forecast"][0] == model.predict(last)[0]


def test_forecast_refuses():
    data = series_table()
    plain = kerun2.GMDHRegressor().fit(data.iloc[:, :-1], data["flow"])
    with pytest.raises(ValueError, match=r"the run: not a series \(fitted without --lags\)"):
        plain.forecast(3)
    lagged = kerun2.GMDHRegressor(lags=1).fit(data.iloc[:, :-1], data["flow"])
    with pytest.raises(ValueError, match='the model takes "rain\\[t-1\\]", an argument: its values past'):
        lagged.forecast(3)
    with pytest.raises(ValueError, match="steps: Value 0 not in range 1 to 100000"):
        lagged.forecast(0, future={"rain": [1.0]})
