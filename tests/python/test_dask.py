"""A grid search of scikit-learn spread over a Dask cluster of worker
processes on this machine (loopback only) chooses as one process does."""

import os

import numpy as np
import pytest

import kerun2
from conftest import read_table

distributed = pytest.importorskip("distributed", reason="python3-distributed is not installed")
joblib = pytest.importorskip("joblib", reason="joblib (python3-joblib) is not installed")
from sklearn.model_selection import GridSearchCV, KFold  # noqa: E402

GRID = {"terms": [3, 4, 6], "criterion": [1, 2, 5], "design": [0, 1]}


def search(X, y, **kw):
    cv = KFold(n_splits=3, shuffle=True, random_state=0)
    return GridSearchCV(kerun2.GMDHRegressor(threads=1), GRID, cv=cv, **kw).fit(X, y)


def test_grid_on_a_local_cluster(examples):
    data = read_table(os.path.join(examples, "plant.csv"), index_col=0).dropna()
    X, y = data.iloc[:, :-1], data.iloc[:, -1]
    alone = search(X, y, n_jobs=1)
    with distributed.LocalCluster(
        n_workers=3,
        threads_per_worker=1,
        processes=True,
        host="127.0.0.1",
        dashboard_address=None,
        worker_dashboard_address=None,
    ) as cluster, distributed.Client(cluster, timeout="60s") as client:
        assert len(client.scheduler_info()["workers"]) == 3
        with joblib.parallel_backend("dask"):
            spread = search(X, y, n_jobs=-1)
        # The fits ran in the worker processes.
        seen = client.run(lambda: "kerun2" in __import__("sys").modules)
        assert any(seen.values())
    assert spread.best_params_ == alone.best_params_
    assert np.array_equal(spread.cv_results_["mean_test_score"], alone.cv_results_["mean_test_score"])
    assert spread.best_estimator_.predict(X).tobytes() == alone.best_estimator_.predict(X).tobytes()
