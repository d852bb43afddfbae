"""points.npy, the values per point of a run, read by numpy.load: the
same bytes numpy.save writes for what it read, and the table's values in
it the ones by which `gmdh predict --raw` judges a point inside or outside
the fitted range."""

import io
import json
import math
import subprocess

import numpy as np

from conftest import GMDH, run_gmdh


def test_numpy_reads_the_points_file_and_its_ranges_are_predicts(tmp_path):
    rows = ["a,b,y"] + ["%d.123456,%d,%d.5" % (p * 37 % 53, p * 11 % 29, 3 + p % 7 + p * 37 % 53 // 5)
                        for p in range(1, 41)]
    (tmp_path / "t.csv").write_text("\n".join(rows) + "\n")
    run_gmdh("fit", "t.csv", "--dir", "run", "--terms", "3", cwd=tmp_path)
    raw = (tmp_path / "run" / "points.npy").read_bytes()
    points = np.load(io.BytesIO(raw))
    again = io.BytesIO()
    np.save(again, points)
    assert again.getvalue() == raw
    model = json.loads((tmp_path / "run" / "model.json").read_text())
    assert sorted(points.dtype.names) == sorted(model["points"]["blocks"])
    na, nb = model["counts"]["na"], model["counts"]["nb"]
    fitted = points["point_order"][:na + nb] - 1
    a = points["table_values_01"][fitted]
    low, high = a.min(), a.max()
    # Points at the range's ends and just past them, the other argument
    # inside its range.
    b = 11
    new = ["a,b"] + ["%r,%d" % (v, b) for v in
                     (low, high, math.nextafter(low, -math.inf), math.nextafter(high, math.inf))]
    (tmp_path / "new.csv").write_text("\n".join(new) + "\n")
    r = subprocess.run([GMDH, "predict", "run", "new.csv", "--raw"], cwd=tmp_path,
                       capture_output=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert b"2 of 4 points outside the fitted range: rows 4, 5" in r.stderr, r.stderr
