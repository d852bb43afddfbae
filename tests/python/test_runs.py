"""save writes a run directory that gmdh predict, report and export take;
load reads a run that gmdh fit made; a pickle gives the estimator back
exactly."""

import os
import pickle

import numpy as np
import pandas as pd
import pytest

import kerun2
from conftest import predicted, read_table, run_gmdh


@pytest.fixture
def plant(examples):
    data = read_table(os.path.join(examples, "plant.csv"), index_col=0).dropna()
    return data.iloc[:, :-1], data.iloc[:, -1]


def files(run_dir):
    return {p: (run_dir / p).read_bytes() for p in sorted(os.listdir(run_dir))}


def test_load_a_run_of_gmdh_fit(tmp_path, examples, plant):
    X, _ = plant
    table = os.path.join(examples, "plant.csv")
    run_gmdh("fit", table, "--dir", tmp_path / "cli.run", "--terms", "5", "--seed", "3")
    model = kerun2.load(tmp_path / "cli.run")
    assert model.terms == 5 and model.seed == 3
    assert list(model.feature_names_in_) == list(X.columns)
    assert model.equation() == run_gmdh("equation", tmp_path / "cli.run").decode()
    new = os.path.join(examples, "plant-new.csv")
    rows = predicted(run_gmdh("predict", tmp_path / "cli.run", new))
    fresh = read_table(new)[list(X.columns)].dropna()
    assert model.predict(fresh).tolist() == [v for v, _ in rows if v is not None]
    # Saved again, the run is the same file for file.
    model.save(tmp_path / "again.run")
    assert files(tmp_path / "again.run") == files(tmp_path / "cli.run")


def test_save_for_the_programs(tmp_path, examples, plant):
    X, y = plant
    model = kerun2.GMDHRegressor(terms=4).fit(X, y)
    model.save(tmp_path / "py.run")
    new = os.path.join(examples, "plant-new.csv")
    rows = predicted(run_gmdh("predict", tmp_path / "py.run", new))
    fresh = read_table(new)[list(X.columns)].dropna()
    assert model.predict(fresh).tolist() == [v for v, _ in rows if v is not None]
    run_gmdh("report", tmp_path / "py.run")
    assert (tmp_path / "py.run" / "report.html").stat().st_size > 0
    python = run_gmdh("export", tmp_path / "py.run", "--to", "python")
    assert b"def " in python
    assert np.array_equal(kerun2.load(tmp_path / "py.run").predict(X), model.predict(X))


def test_save_refuses_an_existing_directory(tmp_path, plant):
    model = kerun2.GMDHRegressor().fit(*plant)
    (tmp_path / "taken").mkdir()
    (tmp_path / "taken" / "notes.txt").write_text("mine")
    with pytest.raises(ValueError, match="taken"):
        model.save(tmp_path / "taken")
    assert (tmp_path / "taken" / "notes.txt").read_text() == "mine"
    model.save(tmp_path / "run")
    model.save(tmp_path / "run", force=True)


def test_load_refuses_what_is_not_a_run(tmp_path):
    with pytest.raises(ValueError, match="no model.json"):
        kerun2.load(tmp_path)
    (tmp_path / "model.json").write_text("{")
    with pytest.raises(ValueError, match="model.json"):
        kerun2.load(tmp_path)
    with pytest.raises(ValueError):
        kerun2.load(tmp_path / "absent")


@pytest.mark.parametrize("params", [{}, {"tune": True, "tune_grid": "terms=4,6 order=1", "folds": 3},
                                    {"algorithm": "multi", "basis": "quadratic", "ridge": 0.01},
                                    {"lags": 1, "terms": 4}])
def test_pickle_round_trip(plant, params):
    X, y = plant
    if "lags" in params:
        X = X.drop(columns="time")  # a clock's name, whose times do not increase
    model = kerun2.GMDHRegressor(**params).fit(X, y)
    if "lags" in params:
        # The model takes the lagged columns, "flow[t-1]".
        both = X.assign(**{y.name: y})
        X = pd.DataFrame({n: both[n[:-5]].shift(int(n[-2])) for n in model.feature_names_in_}).dropna()
    again = pickle.loads(pickle.dumps(model))
    assert again.get_params() == model.get_params()
    assert again.predict(X).tobytes() == model.predict(X).tobytes()
    assert again.equation() == model.equation()
    assert again.run_.files() == model.run_.files()
    assert list(again.feature_names_in_) == list(model.feature_names_in_)
    if "tune" in params:
        assert again.best_params_ == model.best_params_
        for key, value in model.cv_results_.items():
            assert np.array_equal(np.asarray(again.cv_results_[key], dtype=object),
                                  np.asarray(value, dtype=object)), key
