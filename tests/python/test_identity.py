"""A fit through Python gives the model gmdh fit gives on the same table and
options: model.json the same but for where the values came from, and
predictions equal to the last bit."""

import json
import os

import numpy as np
import pandas as pd
import pytest

import kerun2
from conftest import predicted, read_table, run_gmdh

# (table, how pandas reads it, gmdh fit's options, the same as parameters)
CASES = [
    ("plant.csv", {"index_col": 0}, [], {}),
    ("plant.csv", {"index_col": 0}, ["--terms", "3", "--criterion", "2"], {"terms": 3, "criterion": 2}),
    ("plant.csv", {"index_col": 0}, ["--holdout", "last", "--order", "0"], {"holdout": "last", "order": 0}),
    ("plant.csv", {"index_col": 0}, ["--design", "1", "--seed", "7", "--terms", "4"], {"design": 1, "seed": 7, "terms": 4}),
    ("plant.csv", {"index_col": 0}, ["--train", "10", "--check", "8", "--list-outputs", "2"],
     {"train": 10, "check": 8, "list_outputs": 2}),
    ("plant.csv", {"index_col": 0}, ["--criterion", "5", "--list-models", "2", "--title", "Plant, a title"],
     {"criterion": 5, "list_models": 2, "title": "Plant, a title"}),
    ("plant.csv", {"index_col": 0}, ["--tune", "--tune-grid", "terms=4,5 criterion=1,3 order=1", "--folds", "3"],
     {"tune": True, "tune_grid": "terms=4,5 criterion=1,3 order=1", "folds": 3}),
    ("plant-semicolon.csv", {"sep": ";", "decimal": ",", "encoding": "utf-8-sig"}, ["--terms", "5"], {"terms": 5}),
    # combi and multi (no ftn6 nor ftn3), the engine's ridge, one argument
    # (combi over its powers by default).
    ("plant.csv", {"index_col": 0}, ["--algorithm", "combi"], {"algorithm": "combi"}),
    ("plant.csv", {"index_col": 0}, ["--algorithm", "multi", "--basis", "quadratic", "--keep", "4", "--holdout", "last"],
     {"algorithm": "multi", "basis": "quadratic", "keep": 4, "holdout": "last"}),
    ("plant.csv", {"index_col": 0}, ["--algorithm", "combi", "--basis", "interactions", "--criterion", "3", "--ridge", "0.1"],
     {"algorithm": "combi", "basis": "interactions", "criterion": 3, "ridge": 0.1}),
    ("plant.csv", {"index_col": 0}, ["--ridge", "0.5", "--terms", "4"], {"ridge": 0.5, "terms": 4}),
    ("plant.csv", {"index_col": 0, "usecols": [0, 1, 6]}, ["--arguments", "temp", "--degree", "4"], {"degree": 4}),
    ("plant.csv", {"index_col": 0, "usecols": [0, 2, 6]}, ["--arguments", "time", "--algorithm", "multi", "--criterion", "1"],
     {"algorithm": "multi", "criterion": 1}),
]


def model_json(run_dir):
    with open(os.path.join(run_dir, "model.json"), encoding="utf-8") as f:
        m = json.load(f)
    # Where the values came from: the table's file, its other columns, the
    # rows dropped and the rows' numbers, which a DataFrame does not have
    # (the points file's blocks of them make its size and checksum differ).
    m.pop("table")
    points = m.pop("points")
    blocks = np.load(os.path.join(run_dir, "points.npy"))
    for name in ("point_rows", "dropped_rows", "row_name_ends", "row_names"):
        points["blocks"].pop(name, None)
    m["points"] = {name: blocks[name].tolist() for name in points["blocks"]}
    return m


@pytest.mark.parametrize("name,read,cli,params", CASES)
def test_same_model_as_gmdh_fit(tmp_path, examples, name, read, cli, params):
    table = os.path.join(examples, name)
    if "usecols" in read:
        # A table of those columns alone, as the frame holds them.
        (tmp_path / "sub").mkdir()
        read_table(table, **read).to_csv(tmp_path / "sub" / name)
        table, read = str(tmp_path / "sub" / name), {"index_col": 0}
    run_gmdh("fit", table, "--dir", tmp_path / "cli.run", "--threads", "2", *cli)
    data = read_table(table, **read).dropna()
    X, y = data.iloc[:, :-1], data.iloc[:, -1]
    params.setdefault("title", name)
    model = kerun2.GMDHRegressor(threads=3, **params).fit(X, y)
    model.save(tmp_path / "py.run")
    assert model_json(tmp_path / "py.run") == model_json(tmp_path / "cli.run")
    written = sorted(os.listdir(tmp_path / "cli.run"))
    assert sorted(os.listdir(tmp_path / "py.run")) == written
    for f in set(written) - {"model.json", "points.npy"}:
        assert (tmp_path / "py.run" / f).read_bytes() == (tmp_path / "cli.run" / f).read_bytes(), f
    if params.get("tune"):
        tuning = model_json(tmp_path / "cli.run")["tuning"]
        chosen = model.cv_results_["params"][model.best_index_]
        assert model.best_params_ == chosen
        assert model.cv_results_["rank_test_score"][model.best_index_] == 1
        assert model.best_index_ == tuning["chosen"] - 1  # model.json counts from 1
        assert len(model.cv_results_["params"]) == len(tuning["sets"]) == 8
        assert model.cv_results_["mean_test_score"].tolist() == [-t["cv_error"] for t in tuning["sets"]]
        assert model.cv_results_["split1_test_score"].tolist() == [-t["fold_errors"][1] for t in tuning["sets"]]
        assert {"split0_test_score", "split2_test_score", "mean_test_score", "std_test_score"} <= set(model.cv_results_)
    equation = run_gmdh("equation", tmp_path / "cli.run").decode()
    assert model.equation() == equation

    new = os.path.join(examples, "plant-new.csv")
    rows = predicted(run_gmdh("predict", tmp_path / "cli.run", new))
    fresh = read_table(new)[list(X.columns)]
    keep = fresh.notna().all(axis=1).to_numpy()
    ours = model.predict(fresh[keep])
    outside = model.outside_fitted_range(fresh[keep])
    theirs = [r for r, k in zip(rows, keep) if k]
    assert [v for v, _ in theirs] == ours.tolist()
    assert [o for _, o in theirs] == outside.tolist()
    # The fitted points: the examination and training values themselves.
    assert np.array_equal(model.predict(X), kerun2.load(tmp_path / "cli.run").predict(X))


def test_defaults_are_gmdh_fits(tmp_path, examples):
    """The parameters' defaults make the model gmdh fit makes without
    options."""
    table = os.path.join(examples, "plant.csv")
    run_gmdh("fit", table, "--dir", tmp_path / "cli.run")
    data = read_table(table, index_col=0).dropna()
    model = kerun2.GMDHRegressor(title="plant.csv").fit(data.iloc[:, :-1], data.iloc[:, -1])
    model.save(tmp_path / "py.run")
    assert model_json(tmp_path / "py.run") == model_json(tmp_path / "cli.run")


def test_numpy_and_lists_name_the_arguments(examples):
    data = read_table(os.path.join(examples, "plant.csv"), index_col=0).dropna()
    X, y = data.iloc[:, :-1], data.iloc[:, -1]
    by_frame = kerun2.GMDHRegressor().fit(X, y)
    by_array = kerun2.GMDHRegressor().fit(X.to_numpy(), y.to_numpy())
    by_list = kerun2.GMDHRegressor().fit(X.to_numpy().tolist(), y.tolist())
    assert list(by_frame.feature_names_in_) == list(X.columns)
    assert not hasattr(by_array, "feature_names_in_")
    assert by_array.n_features_in_ == by_list.n_features_in_ == 5
    assert "x1" in by_array.equation() and "temp" in by_frame.equation()
    assert np.array_equal(by_array.predict(X.to_numpy()), by_frame.predict(X))
    assert np.array_equal(by_list.predict(X.to_numpy().tolist()), by_frame.predict(X))


@pytest.mark.parametrize("cli,params", [([], {}), (["--algorithm", "combi", "--basis", "quadratic"],
                                                   {"algorithm": "combi", "basis": "quadratic"})])
def test_values_of_full_precision(tmp_path, cli, params):
    """A table of values of 17 digits: the deck's six characters round them,
    in the fit and in the predictions alike (as gmdh predict does), for the
    rows of pairs and for combi's polynomial."""
    rng = np.random.default_rng(5)
    X = rng.normal(50, 20, size=(40, 4)) * np.array([1, 1e-3, 1e4, 1])
    y = X[:, 0] * 0.5 + (X[:, 1] * 1e3) ** 2 * 0.01 + X[:, 2] * 1e-4 + rng.normal(0, 0.5, 40)
    names = ["a", "b", "c", "d", "out"]
    lines = [",".join(names)] + [",".join(repr(float(v)) for v in [*x, t]) for x, t in zip(X, y)]
    (tmp_path / "t.csv").write_text("\n".join(lines) + "\n")
    run_gmdh("fit", tmp_path / "t.csv", "--dir", tmp_path / "cli.run", "--seed", "11", *cli)
    frame = read_table(tmp_path / "t.csv")
    model = kerun2.GMDHRegressor(seed=11, title="t.csv", **params).fit(frame.iloc[:, :-1], frame["out"])
    model.save(tmp_path / "py.run")
    assert model_json(tmp_path / "py.run") == model_json(tmp_path / "cli.run")
    new = rng.normal(50, 25, size=(30, 4)) * np.array([1, 1e-3, 1e4, 1])
    lines = [",".join(names[:-1])] + [",".join(repr(float(v)) for v in x) for x in new]
    (tmp_path / "new.csv").write_text("\n".join(lines) + "\n")
    rows = predicted(run_gmdh("predict", tmp_path / "cli.run", tmp_path / "new.csv"))
    assert model.predict(new).tolist() == [v for v, _ in rows]
    assert model.outside_fitted_range(new).tolist() == [o for _, o in rows]
    assert any(o for _, o in rows) and not all(o for _, o in rows)


def test_predictions_of_repeated_values(tmp_path, examples):
    """Many rows whose values repeat (as readings do) and some that do not:
    each prediction equal to the last bit to gmdh predict's on the same rows
    as CSV, however often a value was met before."""
    table = os.path.join(examples, "plant.csv")
    run_gmdh("fit", table, "--dir", tmp_path / "cli.run")
    model = kerun2.load(tmp_path / "cli.run")
    data = read_table(table, index_col=0).dropna()
    X = data.iloc[:, :-1].to_numpy()
    rng = np.random.default_rng(9)
    rows = X[rng.integers(0, len(X), 3000)] * rng.choice([1.0, 1.0, 1.0, 1.001], size=(3000, X.shape[1]))
    rows[::7] += rng.normal(0, 1e-3, size=rows[::7].shape)
    names = list(data.columns[:-1])
    lines = [",".join(names)] + [",".join(repr(float(v)) for v in r) for r in rows]
    (tmp_path / "new.csv").write_text("\n".join(lines) + "\n")
    theirs = predicted(run_gmdh("predict", tmp_path / "cli.run", tmp_path / "new.csv"))
    assert model.predict(rows).tolist() == [v for v, _ in theirs]
    assert model.outside_fitted_range(rows).tolist() == [o for _, o in theirs]


def test_predictions_on_several_threads(tmp_path, examples):
    """A table of 50,000 rows, in pieces over several threads: the values
    of one thread, to the last bit, and gmdh predict's; of two bad values in
    different pieces the first in row order is named."""
    table = os.path.join(examples, "plant.csv")
    run_gmdh("fit", table, "--dir", tmp_path / "cli.run")
    data = read_table(table, index_col=0).dropna()
    model = kerun2.load(tmp_path / "cli.run")
    X = data.iloc[:, :-1].to_numpy()
    rng = np.random.default_rng(4)
    rows = np.round(X[rng.integers(0, len(X), 50000)] + rng.normal(0, 0.5, (50000, X.shape[1])), 2)
    names = list(data.columns[:-1])
    lines = [",".join(names)] + [",".join(repr(float(v)) for v in r) for r in rows]
    (tmp_path / "new.csv").write_text("\n".join(lines) + "\n")
    theirs = predicted(run_gmdh("predict", tmp_path / "cli.run", tmp_path / "new.csv"))
    one = model.run_.predict(rows, threads=1)
    assert one.tolist() == [v for v, _ in theirs]
    for threads in (2, 3, 8):
        assert model.run_.predict(rows, threads=threads).tobytes() == one.tobytes()
        assert model.run_.outside(rows, threads=threads).tolist() == [o for _, o in theirs]
    used = [k for k, n in enumerate(names) if n in model.equation()][0]
    rows[40000, used] = np.nan
    rows[20000, used] = np.inf
    with pytest.raises(ValueError, match='X row 20000, column "%s": "inf"' % names[used]):
        model.run_.predict(rows, threads=4)


def text_table(path, rows, seed):
    """A table with two text columns (one of quoted codes, as R writes a
    factor) and two of numbers, written as R's write.csv writes it."""
    rng = np.random.default_rng(seed)
    cut = rng.choice(["Fair", "Good", "Ideal", "Ideal"], rows)
    grp = rng.choice(["1", "2", "3"], rows)
    carat = np.round(rng.uniform(0.2, 1.5, rows), 3)
    depth = np.round(rng.uniform(55, 65, rows), 1)
    price = np.round(300 + 120 * (cut == "Good") - 80 * (grp == "3") + 900 * carat
                     + 4 * depth + rng.normal(0, 5, rows), 2)
    with open(path, "w", encoding="utf-8") as f:
        f.write('"cut","grp","carat","depth","price"\n')
        for row in zip(cut, grp, carat, depth, price):
            f.write('"%s","%s",%r,%r,%r\n' % row)


@pytest.mark.parametrize("cli,params", [([], {}), (["--terms", "4", "--design", "1"], {"terms": 4, "design": 1})])
def test_text_columns_same_model_as_gmdh_fit(tmp_path, cli, params):
    table = tmp_path / "t.csv"
    text_table(table, 60, 5)
    run_gmdh("fit", table, "--dir", tmp_path / "cli.run", *cli)
    data = pd.read_csv(table, float_precision="round_trip", dtype={"cut": "category", "grp": str})
    X, y = data.iloc[:, :-1], data.iloc[:, -1]
    model = kerun2.GMDHRegressor(title="t.csv", **params).fit(X, y)
    model.save(tmp_path / "py.run")
    cli_model = model_json(tmp_path / "cli.run")
    assert [c["column"] for c in cli_model["categories"]] == ["cut", "grp"]
    assert model_json(tmp_path / "py.run") == cli_model
    for f in ("ftn2", "ftn6", "ftn3", "KVN.csV", "KVY.csV", "kv01.csv"):
        assert (tmp_path / "py.run" / f).read_bytes() == (tmp_path / "cli.run" / f).read_bytes(), f
    assert model.equation() == run_gmdh("equation", tmp_path / "cli.run").decode()

    # New points, among them levels the fit never saw: the same values and
    # the same marks as gmdh predict's, from the model fitted here and from
    # the run gmdh fit wrote.
    new = tmp_path / "new.csv"
    text_table(new, 12, 6)
    lines = new.read_text(encoding="utf-8").splitlines()
    lines[3] = lines[3].replace('"Fair"', '"Premium"', 1).replace('"Good"', '"Premium"', 1).replace('"Ideal"', '"Premium"', 1)
    lines[5] = '"Ideal","9",0.5,60.0,1'
    # Without the output: predict's columns are then the model's alone.
    new.write_text("\n".join(line.rsplit(",", 1)[0] for line in lines) + "\n", encoding="utf-8")
    rows = predicted(run_gmdh("predict", tmp_path / "cli.run", new))
    fresh = pd.read_csv(new, float_precision="round_trip", dtype={"cut": str, "grp": str})
    for fitted in (model, kerun2.load(tmp_path / "cli.run")):
        assert fitted.predict(fresh).tolist() == [v for v, _ in rows]
        assert fitted.outside_fitted_range(fresh).tolist() == [o for _, o in rows]
    assert [o for _, o in rows][2] and [o for _, o in rows][4]
    # A table in the columns' order takes the texts as well.
    assert model.predict(fresh.to_numpy(dtype=object)).tolist() == [v for v, _ in rows]


def test_tuning_over_algorithms_and_ridge(tmp_path, examples):
    """--tune over the rows of pairs, combi and the ridge: the same sets
    scored, the same set chosen and fitted; cv_results_' params fit it."""
    grid = "algorithm=mia,combi ridge=0,0.1 terms=4,6 criterion=1 design=0 order=1"
    table = os.path.join(examples, "plant.csv")
    run_gmdh("fit", table, "--dir", tmp_path / "cli.run", "--tune", "--tune-grid", grid, "--folds", "3")
    data = read_table(table, index_col=0).dropna()
    X, y = data.iloc[:, :-1], data.iloc[:, -1]
    model = kerun2.GMDHRegressor(title="plant.csv", tune=True, tune_grid=grid, folds=3).fit(X, y)
    model.save(tmp_path / "py.run")
    theirs = model_json(tmp_path / "cli.run")
    assert model_json(tmp_path / "py.run") == theirs
    sets = theirs["tuning"]["sets"]
    assert {s.get("algorithm", "mia") for s in sets} == {"mia", "combi"}
    assert model.equation() == run_gmdh("equation", tmp_path / "cli.run").decode()
    params = model.cv_results_["params"]
    assert [p["algorithm"] for p in params] == [s.get("algorithm", "mia") for s in sets]
    assert [p["ridge"] for p in params] == [s.get("ridge", 0) for s in sets]
    # The chosen set's parameters, given again, fit the same model.
    again = kerun2.GMDHRegressor(title="plant.csv", **model.best_params_).fit(X, y)
    assert again.predict(X).tolist() == model.predict(X).tolist()
