"""model.json of a run read whole, as the tests look at it: for version 3
the values per point taken from its points.npy (read here without numpy)
and the deck's values from its ftn2, under the keys version 2 had them."""

import ast
import json
import pathlib
import struct


def read_points(path):
    """The blocks of a points file by name, as lists."""
    data = pathlib.Path(path).read_bytes()
    assert data[:8] == b"\x93NUMPY\x01\x00", path
    length = struct.unpack("<H", data[8:10])[0]
    header = ast.literal_eval(data[10:10 + length].decode("ascii"))
    at = 10 + length
    blocks = {}
    for name, kind, (count,) in header["descr"]:
        width = 1 if kind == "|u1" else 8
        raw = data[at:at + width * count]
        if kind == "|u1":
            blocks[name] = raw
        else:
            blocks[name] = list(struct.unpack("<%d%s" % (count, "d" if kind == "<f8" else "q"), raw))
        at += width * count
    assert at == len(data), path
    return blocks


def deck_values(path, columns, n):
    """Each deck column's values as the six-character fields of ftn2 hold
    them."""
    lines = pathlib.Path(path).read_bytes().split(b"\n")
    at = 1
    out = []
    for _ in range(columns):
        values = []
        while len(values) < n:
            line = lines[at].rstrip(b"\r").ljust(60)
            at += 1
            for k in range(10):
                if len(values) < n:
                    values.append(float(line[6 * k:6 * k + 6]))
        at += 1  # the name line
        out.append(values)
    return out


def load(run_dir):
    run_dir = pathlib.Path(run_dir)
    m = json.loads((run_dir / "model.json").read_text(encoding="utf-8"))
    if m["version"] == 2:
        return m
    b = read_points(run_dir / "points.npy")
    n = m["counts"]["n"]
    deck = deck_values(run_dir / "ftn2", m["counts"]["deck_mp1"], n)
    for k, c in enumerate(m["deck_columns"]):
        c["values"] = deck[k]
        place = c["table_values"]
        c["table_values"] = (b["table_values_%02d" % (k + 1)] if place == "points"
                             else [v * 10.0 ** c["scale"] for v in deck[k]] if place == "deck" else [])
    m["point_order"] = b.get("point_order", [])
    m["sample"] = [None] * len(m["point_order"])
    for q, p in enumerate(m["point_order"]):
        m["sample"][p - 1] = ("training" if q < m["counts"]["na"]
                              else "checking" if q < m["counts"]["na"] + m["counts"]["nb"] else "examination")
    m["model_values"] = b.get("model_values", [])
    t = m["table"]
    t["point_rows"] = b.get("point_rows", [])
    t["dropped_rows"] = b.get("dropped_rows", [])
    ends = b.get("row_name_ends", [])
    text = b.get("row_names", b"")
    t["point_names"] = [text[a:e].decode("utf-8") for a, e in zip([0] + ends[:-1], ends)]
    if "tuning" in m:
        m["tuning"]["fold_of_point"] = b["fold_of_point"]
    return m
