"""Shared pieces of the kerun2 module's tests: the gmdh program and the
examples, as CTest passes them (tests/CMakeLists.txt)."""

import csv
import io
import os
import subprocess

import pandas as pd
import pytest

GMDH = os.environ.get("GMDH", "")
EXAMPLES = os.environ.get("EXAMPLES", "")


def run_gmdh(*args, cwd=None):
    """gmdh with ARGS; its standard output (bytes), failing on a bad status."""
    done = subprocess.run(
        [GMDH, *map(str, args)], cwd=cwd, capture_output=True, timeout=120
    )
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout


def read_table(path, **kw):
    """A table as gmdh reads it: numbers correctly rounded, rows with a
    missing value dropped."""
    return pd.read_csv(path, float_precision="round_trip", **kw)


def predicted(stdout):
    """The rows gmdh predict wrote: (value or None, outside or not) each."""
    rows = list(csv.reader(io.StringIO(stdout.decode())))
    head = rows[0]
    at = head.index(next(h for h in head if h.endswith("(model)")))
    out = []
    for r in rows[1:]:
        out.append((float(r[at]) if r[at] else None, r[at + 1] != ""))
    return out


@pytest.fixture
def examples():
    assert EXAMPLES and os.path.isdir(EXAMPLES), "EXAMPLES names the examples folder"
    return EXAMPLES
