#!/usr/bin/env python3
"""gmdh export run in the real interpreter of its language, against gmdh
predict --raw, on runs fitted from generated tables (L = 3..6, design 0 and
1, one row kept and several, names with blanks, '-', '<', quotes, Cyrillic
letters, two names that map to the same identifier, scaled columns), and on
runs of --lags auto whose model is of a difference y[t] - y[t-D], y[t-D]
added back.

Each point of the fitted table and fresh points inside and outside the
fitted range go through predict --raw (the reference) and through the
export; the outputs must agree within 1e-12 relative (1e-9 for the
spreadsheet, whose values LibreOffice writes with 15 digits), and the
arguments named outside the fitted range must be the same.

usage: export-test.py GMDH LANG WORK_DIR [PROGRAM]
  LANG python | r | c | sql | spreadsheet; PROGRAM the interpreter (Rscript,
  cc, soffice; sql uses python's sqlite3 module, and SQLite's shell sqlite3
  when it is given)
"""

import csv
import io
import json
import os
import pathlib
import random
import re
import shutil
import sqlite3
import subprocess
import sys
import run_model

GMDH, LANG, WORK = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
PROGRAM = sys.argv[4] if len(sys.argv) > 4 else None
ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")

# Column names that are not identifiers in any of the languages; "a b" and
# "a-b" map to the same identifier.
NAMES = ['temp (°C)', 'feed-rate', 'a<b', 'время реакции', 'a b', 'a-b', 'Say "hi"']

# (terms L, design, law, rows): law picks the output from the arguments.
CASES = [
    (6, 0, "quadratic", 40),
    (5, 1, "quadratic", 40),
    (4, 0, "product", 36),
    (3, 1, "linear", 30),
    (3, 0, "one-row", 30),
    (6, 1, "product", 44),
]

# The flat polynomials of combi and multi: (gmdh fit's options, law, rows):
# products of the arguments, squares, one argument's powers (of the scaled
# column), and multi over all 35 quadratic terms.
FLAT_CASES = [
    (["--algorithm", "combi", "--basis", "interactions", "--arguments", 'temp (°C),feed-rate,a-b,Say "hi"'],
     "product", 40),
    (["--algorithm", "combi", "--basis", "quadratic", "--arguments", "a<b,время реакции,a b"], "quadratic", 40),
    (["--arguments", "a-b", "--degree", "4"], "linear", 30),
    (["--algorithm", "multi", "--basis", "quadratic", "--keep", "2", "--ridge", "0.001"], "quadratic", 44),
]


# The names of run0 again, made to break out of a string, a comment or a
# cell of each language: every export must still work and keep the names.
HOSTILE = ['temp\n"""\nimport os  #', "feed'-\\", '*/ a<b ??/', 'время -- ]]', 'a b\u202e', '</text:p>&amp; a-b',
           'Say\t"hi"']


# The names of run0 again as words reserved in one language only (the
# export's own names among them), each with the identifier it must become
# in Python and in C: a language renames its own words and no other's.
RESERVED = {'temp (°C)': ('while', 'while_', 'GMDH_ARG_while_'), 'feed-rate': ('ARGUMENTS', 'ARGUMENTS_', 'GMDH_ARG_ARGUMENTS'),
            'a<b': ('def', 'def_', 'GMDH_ARG_def'), 'время реакции': ('NULL', 'NULL', 'GMDH_ARG_NULL'),
            'a b': ('lambda', 'lambda_', 'GMDH_ARG_lambda'), 'a-b': ('int', 'int', 'GMDH_ARG_int_'),
            'Say "hi"': ('double', 'double', 'GMDH_ARG_double_')}


# The names of the run "lines" (run2 again, fitted from a table file whose
# name holds a line break): every name holds line breaks, some followed by
# blanks, so that an export that indents its text where a name breaks a
# line changes the name.
LINES = ['temp\n  (°C)', 'feed\n-rate', 'a\n\n<b', 'время\n    реакции', 'a\n b', 'a\n-b', 'Say\n  "hi"']
LINES_TABLE = "lines\n  run2"  # the table file's name, less ".csv"

# The run "cats": text columns as R's write.csv quotes them, among them codes
# that look like numbers ("grp") and levels that break out of a string of
# each language; the points add levels the fit never saw ("Fair", "9").
CAT_NAMES = ["cut", "carat", "grp", "tone"]
CUT_LEVELS = ["Ideal", "Premium", "Very \"Good\"", "it's"]
TONE_LEVELS = ["светлый", "dark\\", "mid"]
# The text arguments of each run, by run name.
TEXT_ARGUMENTS = {}


def law(kind, x, rng):
    t, f, a, v, p, q, s = x
    q *= 1e31
    if kind == "quadratic":
        y = 3 + 0.02 * t * t / 100 - 0.5 * f + 0.3 * f * v / 10 + 2 * p + 3 * q * q
    elif kind == "product":
        y = 10 + t * f / 50 + 0.01 * v * v - a / 1e7 + 4 * p * q
    elif kind == "one-row":
        y = 2 + 4 * f
    else:
        y = 1 + 0.5 * t - 2 * f + 0.1 * v + 3 * q
    return y + rng.gauss(0, 0.3)


def draw(rng):
    # a<b large, a-b tiny (scaled by a power of ten in the deck).
    return [round(rng.uniform(120, 180), 1), round(rng.uniform(0.5, 3.5), 3), round(rng.uniform(2e7, 9e7), -3),
            round(rng.uniform(10, 60), 2), round(rng.uniform(-5, 5), 2), float("%.6g" % rng.uniform(1e-31, 9e-31)),
            round(rng.uniform(1, 2), 3)]


def write_csv(path, header, rows):
    with open(path, "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f)
        w.writerow(header)
        w.writerows(rows)


def run(*args, check=True):
    p = subprocess.run(list(args), capture_output=True, env=ENV)
    if check and p.returncode != 0:
        raise SystemExit(f"{' '.join(map(str, args))}: exit {p.returncode}\n{p.stderr.decode(errors='replace')}")
    return p


def outside_names(field, edge=0.0):
    """The argument names predict lists in "outside fitted range", without
    those outside by less than `edge` (a share of the range)."""
    out = []
    rest = field
    while rest:
        m = re.match(r'"(.+?)" (?:([0-9.e+-]+)% (?:above|below)|beyond|level ".*?" not seen in the fit)(?:, |$)',
                     rest, re.S)
        if not m:
            raise SystemExit(f"cannot read the outside field {field!r}")
        if m.group(2) is None or float(m.group(2)) / 100 >= edge:
            out.append(m.group(1))
        rest = rest[m.end():]
    return out


def fit_and_predict(name, seed, kind, count, options):
    """The run `name` fitted with `options` on `count` rows of the law
    `kind`, and predict --raw on its points and fresh ones: the points'
    file, the rows predict wrote, the model."""
    rng = random.Random(seed)
    rows = []
    for _ in range(count):
        x = draw(rng)
        rows.append(x + [round(law(kind, x, rng), 4)])
    table = WORK / f"{name}.csv"
    write_csv(table, NAMES + ["yield [%]"], rows)
    run(GMDH, "fit", str(table), "--dir", str(WORK / name), *options)
    model = run_model.load(WORK / name)
    # Fresh points: inside the ranges, and beyond them on both sides.
    fresh = [draw(rng) + [""] for _ in range(5)]
    cols = list(zip(*rows))[:-1]
    fresh.append([max(c) + 0.2 * (max(c) - min(c)) for c in cols] + [""])
    fresh.append([min(c) - 0.1 * (max(c) - min(c)) for c in cols] + [""])
    fresh.append([max(c) if k % 2 else min(c) - 0.01 * (max(c) - min(c)) for k, c in enumerate(cols)] + [""])
    points = WORK / f"{name}-points.csv"
    write_csv(points, NAMES + ["yield [%]"], rows + fresh)
    pr = WORK / f"{name}-predicted.csv"
    run(GMDH, "predict", str(WORK / name), str(points), "--raw", "-o", str(pr))
    with open(pr, encoding="utf-8", newline="") as f:
        return points, list(csv.DictReader(f)), model


def make_runs():
    runs = []
    kept = set()
    for n, (l, design, kind, count) in enumerate(CASES):
        name = f"run{n}"
        points, table_rows, model = fit_and_predict(name, 1000 + n, kind, count,
                                                    ["--terms", str(l), "--design", str(design)])
        kept.add("one" if model["kept_rows"] == 1 else "several")
        runs.append((name, points, table_rows, l, design))
    if kept != {"one", "several"}:
        raise SystemExit(f"the cases no longer cover one kept row and several: {kept}")
    runs += flat_runs()
    # Every name must have been used by some model, the scaled column too.
    for n in NAMES[:-1]:
        if not any(n in (WORK / f"{r[0]}.py").read_text(encoding="utf-8") for r in runs if export(r[0], "python")):
            raise SystemExit(f"no model uses the column {n!r}")
    if not any("a_b_2" in (WORK / f"{r[0]}.py").read_text(encoding="utf-8") for r in runs):
        raise SystemExit("no model uses both \"a b\" and \"a-b\" (one identifier told apart)")
    runs.append(renamed_run(runs[0], WORK / runs[0][0], "hostile", HOSTILE))
    runs.append(renamed_run(runs[0], WORK / runs[0][0], "reserved", [RESERVED[n][0] for n in NAMES]))
    # run2 (several rows of descriptions, four arguments) fitted again from a
    # table file named with a line break, then its names given line breaks.
    base = runs[2]
    table = WORK / (LINES_TABLE + ".csv")
    shutil.copy(WORK / f"{base[0]}.csv", table)
    run(GMDH, "fit", str(table), "--dir", str(WORK / "lines-fit"), "--terms", str(base[3]), "--design", str(base[4]))
    model = run_model.load(WORK / "lines-fit")
    if model["kept_rows"] < 2 or len({c["name"] for c in model["deck_columns"] if c["kept_index"] > 0}) < 4:
        raise SystemExit("the run \"lines\" no longer has several rows and four arguments")
    runs.append(renamed_run(base, WORK / "lines-fit", "lines", LINES))
    runs.append(text_run("cats", ["--terms", "4"]))
    runs.append(text_run("catsflat", ["--algorithm", "multi", "--basis", "interactions"]))
    runs += series_runs()
    return runs


def seasonal_walk(seed):
    """Monthly: y(t) = y(t-12) + e(t), e standard normal, the first year a
    seasonal pattern; written to three decimals."""
    rng = random.Random(seed)
    pattern = [3, -1, 2, -4, 5, 0, 1, -2, 4, -3, 2, 0]
    y = []
    for t in range(144):
        y.append(round(100 + 10 * pattern[t] if t < 12 else y[t - 12] + rng.gauss(0, 1), 3))
    return y


# The runs of a difference: (name, seed, the difference --lags auto chooses, the difference model.json is given, the
# arguments the export takes).  With seed 7 it chooses the first difference, with 26 the seasonal one, each model taking
# y[t-D] itself; with 10 the seasonal one of a model of y[t-12] alone, which the run "season1" says is of the first
# difference, so that y[t-1], no argument of the model, is taken only to be added back.
SERIES_CASES = [
    ("trend", 7, 1, 1, ["yield [%][t-1]", "yield [%][t-12]"]),
    ("season", 26, 12, 12, ["yield [%][t-1]", "yield [%][t-12]"]),
    ("season1", 10, 12, 1, ["yield [%][t-12]", "yield [%][t-1]"]),
]


def series_runs():
    """The runs of SERIES_CASES, predicted with --raw on the table's rows as
    lagged columns and on fresh rows inside and outside the fitted range."""
    runs = []
    for name, seed, chosen, difference, arguments in SERIES_CASES:
        y = seasonal_walk(seed)
        table = WORK / f"{name}.csv"
        write_csv(table, ["date", "yield [%]"],
                  [[f"{1990 + t // 12:04d}-{t % 12 + 1:02d}", f"{v:.3f}"] for t, v in enumerate(y)])
        run(GMDH, "fit", str(table), "--dir", str(WORK / name), "--lags", "auto")
        model_file = WORK / name / "model.json"
        model = json.loads(model_file.read_text(encoding="utf-8"))
        if model["series"].get("difference") != chosen:
            raise SystemExit(f"{name}: --lags auto chose the difference {model['series'].get('difference')}")
        if difference != chosen:
            model["series"]["difference"] = difference
            model_file.write_text(json.dumps(model), encoding="utf-8")
        terms = [(f"{t['column']}[t-{t['lag']}]", t["lag"]) for t in model["series"]["terms"]]
        rows = [[y[t - lag] for _, lag in terms] + [y[t]] for t in range(12, len(y))]
        lo, hi = min(y), max(y)
        rng = random.Random(seed)
        fresh = [[round(rng.uniform(lo, hi), 3) for _ in terms] + [""] for _ in range(5)]
        fresh.append([hi + 0.2 * (hi - lo) for _ in terms] + [""])
        fresh.append([lo - 0.1 * (hi - lo) for _ in terms] + [""])
        points = WORK / f"{name}-points.csv"
        write_csv(points, [n for n, _ in terms] + ["yield [%]"], rows + fresh)
        pr = WORK / f"{name}-predicted.csv"
        run(GMDH, "predict", str(WORK / name), str(points), "--raw", "-o", str(pr))
        with open(pr, encoding="utf-8", newline="") as f:
            table_rows = list(csv.DictReader(f))
        got = python_arguments(name)["ARGUMENTS"]
        if got != arguments:
            raise SystemExit(f"{name}: the export takes {got}, not {arguments}")
        runs.append((name, points, table_rows, 0, 0))
    return runs


def flat_runs():
    """The runs of FLAT_CASES, each checked to hold the flat model asked
    for (a product and a square or power among its terms)."""
    runs = []
    for n, (options, kind, count) in enumerate(FLAT_CASES):
        name = f"flat{n}"
        points, table_rows, model = fit_and_predict(name, 2000 + n, kind, count, options)
        flat = model["flat"]
        if n < 2 and not any(len(set(t)) > 1 for t in flat["terms"]):
            raise SystemExit(f"{name}: no product of two arguments among the terms {flat['terms']}")
        if n >= 1 and not any(len(t) > len(set(t)) for t in flat["terms"]):
            raise SystemExit(f"{name}: no square or power among the terms {flat['terms']}")
        runs.append((name, points, table_rows, 0, 0))
    return runs


def text_row(rng):
    cut = rng.choice(CUT_LEVELS + CUT_LEVELS[:2])
    grp = rng.choice(["1", "1", "2", "3"])
    tone = rng.choice(TONE_LEVELS)
    carat = round(rng.uniform(0.2, 1.5), 3)
    y = (300 + 120 * (cut == "Premium") - 50 * (cut == "it's") + 80 * (grp == "3") + 30 * (tone == "mid")
         + 900 * carat + rng.gauss(0, 5))
    return [cut, carat, grp, tone, round(y, 3)]


def write_quoted_csv(path, header, rows):
    """As R's write.csv: every text quoted, numbers bare."""
    with open(path, "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f, quoting=csv.QUOTE_NONNUMERIC)
        w.writerow(header)
        w.writerows(rows)


def text_run(name, options):
    """The run `name` (the rows of pairs, or combi's polynomial, by `options`):
    fitted from a table with text columns, predicted with --raw on its own rows and fresh ones (unseen levels, a number
    outside)."""
    rng = random.Random(31)
    rows = [text_row(rng) for _ in range(60)]
    header = CAT_NAMES + ["yield [%]"]
    table = WORK / f"{name}.csv"
    write_quoted_csv(table, header, rows)
    run(GMDH, "fit", str(table), "--dir", str(WORK / name), *options)
    model = run_model.load(WORK / name)
    TEXT_ARGUMENTS[name] = {c["column"] for c in model["categories"]}
    if TEXT_ARGUMENTS[name] != {"cut", "grp", "tone"}:
        raise SystemExit(f"the run {name} takes the text columns {model['categories']}")
    fresh = [text_row(rng)[:-1] + [""] for _ in range(4)]
    fresh.append(["Fair", 0.5, "2", "mid", ""])
    fresh.append(["Ideal", 2.5, "9", "dark\\", ""])
    fresh.append(["Premium", 0.1, "3", "светлый", ""])
    points = WORK / f"{name}-points.csv"
    write_quoted_csv(points, header, rows + fresh)
    pr = WORK / f"{name}-predicted.csv"
    run(GMDH, "predict", str(WORK / name), str(points), "--raw", "-o", str(pr))
    with open(pr, encoding="utf-8", newline="") as f:
        table_rows = list(csv.DictReader(f))
    ns = python_arguments(name)
    used = set(ns["ARGUMENTS"]) & TEXT_ARGUMENTS[name]
    if len(used) < 2 or not any("not seen in the fit" in r["outside fitted range"] for r in table_rows):
        raise SystemExit(f"the run {name} uses {ns['ARGUMENTS']}: not two text arguments, or no unseen level")
    if ("flat" in model) != ("multi" in options):
        raise SystemExit(f"the run {name} is not the kind its options ask for")
    return (name, points, table_rows, 0 if "flat" in model else 4, 0)


def renamed_run(base, source, new_name, new_names):
    """The run `source` (fitted as `base`) with NAMES renamed to
    `new_names`: model.json edited, the points and the reference of predict
    --raw under the new names."""
    name, points, _, l, design = base
    shutil.copytree(source, WORK / new_name)
    model_file = WORK / new_name / "model.json"
    model = json.loads(model_file.read_text(encoding="utf-8"))
    rename = dict(zip(NAMES, new_names))
    model["table"]["columns"] = [rename.get(c, c) for c in model["table"]["columns"]]
    for c in model["deck_columns"]:
        c["name"] = rename.get(c["name"], c["name"])
    model_file.write_text(json.dumps(model), encoding="utf-8")
    with open(points, encoding="utf-8", newline="") as f:
        data = list(csv.reader(f))
    new_points = WORK / f"{new_name}-points.csv"
    write_csv(new_points, [rename.get(c, c) for c in data[0]], data[1:])
    pr = WORK / f"{new_name}-predicted.csv"
    run(GMDH, "predict", str(WORK / new_name), str(new_points), "--raw", "-o", str(pr))
    with open(pr, encoding="utf-8", newline="") as f:
        rows = list(csv.DictReader(f))
    ns = python_arguments(new_name)
    if not set(ns["ARGUMENTS"]) <= set(new_names):
        raise SystemExit(f"the Python export changed the names: {ns['ARGUMENTS']!r}")
    return (new_name, new_points, rows, l, design)


def export(name, lang, *extra):
    out = WORK / f"{name}.{ {'python': 'py', 'spreadsheet': 'fods'}.get(lang, lang)}"
    run(GMDH, "export", str(WORK / name), "--to", lang, "-o", str(out), *extra)
    return out


def python_arguments(name):
    ns = {}
    exec(export(name, "python").read_text(encoding="utf-8"), ns)
    return ns


def compare(name, expected_rows, got, tolerance, edge=0.0):
    """got: per row (output, outside names or None).  A point outside by
    less than `edge` of the range may be taken for inside (LibreOffice
    compares numbers that close as equal)."""
    if len(got) != len(expected_rows):
        raise SystemExit(f"{name}: {len(got)} results for {len(expected_rows)} rows")
    worst = 0.0
    for k, (row, (y, outside)) in enumerate(zip(expected_rows, got)):
        want = float(row["yield [%] (model)"])
        err = abs(y - want) / max(abs(want), 1e-300)
        worst = max(worst, err)
        if not err <= tolerance:
            raise SystemExit(f"{name} row {k + 2}: export {y!r}, predict --raw {want!r} (relative {err:.3g})")
        if outside is not None:
            want_out = outside_names(row["outside fitted range"])
            if outside != want_out and outside != outside_names(row["outside fitted range"], edge):
                raise SystemExit(f"{name} row {k + 2}: outside {outside!r}, predict {want_out!r}")
    outside_count = sum(1 for r in expected_rows if r["outside fitted range"])
    if outside_count == 0:
        raise SystemExit(f"{name}: no point outside the fitted range was tried")
    print(f"{name}: {len(got)} points agree (worst relative {worst:.3g}; {outside_count} outside)")


def values(row, arguments, name=""):
    """The row's values of the arguments: numbers, and a text argument's
    text (None where it is missing)."""
    texts = TEXT_ARGUMENTS.get(name, set())
    return [(row[a] if row[a] else None) if a in texts else float(row[a]) for a in arguments]


def test_command_line(runs):
    """The command's refusals and defaults."""
    name, points = runs[0][0], runs[0][1]

    def expect(status, words, *args):
        p = run(GMDH, "export", *map(str, args), check=False)
        err = p.stderr.decode("utf-8")
        if p.returncode != status or not all(w in err for w in words):
            raise SystemExit(f"export {args}: exit {p.returncode}, {err!r}; wanted {status} and {words}")

    expect(1, ["--to cobol", "python, r, c, sql, spreadsheet"], WORK / name, "--to", "cobol")
    expect(1, ["--data is for --to spreadsheet"], WORK / name, "--to", "python", "--data", points)
    expect(1, ["--sql-table is for --to sql"], WORK / name, "--to", "r", "--sql-table", "t")
    expect(1, ["is a file of the run"], WORK / name, "--to", "python", "-o", WORK / name / "MODEL.JSON")
    expect(1, ["is the table --data itself"], WORK / name, "--to", "spreadsheet", "--data", points, "-o", points)
    # A constant output allows no model: the run is written, the export refused with status 2.
    table = WORK / "flat.csv"
    write_csv(table, ["a", "b", "y"], [[k, k * k % 7, 5] for k in range(12)])
    if run(GMDH, "fit", str(table), "--dir", str(WORK / "flat"), check=False).returncode != 2:
        raise SystemExit("a constant output was fitted")
    expect(2, ["holds no model to export"], WORK / "flat", "--to", "python")
    # The SQL table defaults to the table's file name without its extension.
    sql = run(GMDH, "export", str(WORK / name), "--to", "sql").stdout.decode("utf-8")
    if not sql.rstrip().endswith(f'FROM "{name}";'):
        raise SystemExit(f"the SQL does not select from {name}: {sql[-80:]!r}")
    print("command line: refusals and defaults as expected")


def test_reserved_words():
    """The run "reserved": the identifiers of the Python parameters and of
    the C enumerators, from the written texts."""
    ns = python_arguments("reserved")
    ids = {w: (py, c) for w, py, c in RESERVED.values()}
    want_py = [ids[a][0] for a in ns["ARGUMENTS"]]
    want_c = [ids[a][1] for a in ns["ARGUMENTS"]]
    py = (WORK / "reserved.py").read_text(encoding="utf-8")
    got_py = re.search(r"^def predict\((.*)\):$", py, re.M).group(1).split(", ")
    got_c = re.findall(r"^  (GMDH_ARG_\w+) = \d+,?$", export("reserved", "c").read_text(encoding="utf-8"), re.M)
    if got_py != want_py or got_c != want_c:
        raise SystemExit(f"reserved words: Python {got_py} (wanted {want_py}), C {got_c} (wanted {want_c})")
    # Both kinds must be among the names the model uses: renamed in Python
    # only, and in C only.
    py_only = [a for a in ns["ARGUMENTS"] if ids[a][0] != a and ids[a][1] == "GMDH_ARG_" + a]
    c_only = [a for a in ns["ARGUMENTS"] if ids[a][0] == a and ids[a][1] != "GMDH_ARG_" + a]
    if not py_only or not c_only:
        raise SystemExit(f"the run \"reserved\" uses {ns['ARGUMENTS']}: no word of one language only")
    print(f"reserved words: Python renames {py_only} only, C {c_only} only")


def test_header(runs):
    """The fitted runs' exports: the title line is the deck's title without
    its blanks (the table's file name), and FITTED_RANGE is each argument's
    smallest and largest table value over the training and checking points
    (the scaled column "a-b" among them)."""
    scaled = False
    for name, _, _, _, _ in runs:
        if not re.fullmatch(r"run\d+", name):
            continue
        model = run_model.load(WORK / name)
        ns = python_arguments(name)
        text = (WORK / f"{name}.py").read_text(encoding="utf-8")
        if f"# Title: {name}.csv\n" not in text:
            raise SystemExit(f"{name}: the title line is not \"# Title: {name}.csv\"")
        fitted = [p for p, s in enumerate(model["sample"]) if s in ("training", "checking")]
        by_name = {c["name"]: c for c in model["deck_columns"]}
        for a, (low, high) in zip(ns["ARGUMENTS"], ns["FITTED_RANGE"]):
            column = by_name[a]
            scaled = scaled or column["scale"] != 0
            v = [column["table_values"][p] for p in fitted]
            for got, want in ((low, min(v)), (high, max(v))):
                if not abs(got - want) <= 1e-12 * abs(want):
                    raise SystemExit(f"{name}: FITTED_RANGE of {a!r} holds {got!r}, the table {want!r}")
    if not scaled:
        raise SystemExit("no fitted range of a scaled column was checked")
    print("header: titles and fitted ranges as the tables give them")


def test_python(runs):
    test_command_line(runs)
    test_reserved_words()
    test_header(runs)
    for name, _, rows, _, _ in runs:
        ns = python_arguments(name)
        got = [(ns["predict"](*values(r, ns["ARGUMENTS"], name)),
                ns["outside_fitted_range"](*values(r, ns["ARGUMENTS"], name)))
               for r in rows]
        compare(name, rows, got, 1e-12)


def test_r(runs):
    for name, points, rows, _, _ in runs:
        src = export(name, "r")
        out = WORK / f"{name}-r.csv"
        script = (f'source({json.dumps(str(src))}, encoding = "UTF-8")\n'
                  f'df <- read.csv({json.dumps(str(points))}, check.names = FALSE, fileEncoding = "UTF-8")\n'
                  'y <- gmdh_predict(df)\no <- gmdh_outside_fitted_range(df)\n'
                  f'write.csv(data.frame(y = sprintf("%.17g", y), o = o), {json.dumps(str(out))}, '
                  'row.names = FALSE, fileEncoding = "UTF-8")\n')
        (WORK / f"{name}.R").write_text(script, encoding="utf-8")
        run(PROGRAM, "--vanilla", str(WORK / f"{name}.R"))
        with open(out, encoding="utf-8", newline="") as f:
            res = list(csv.DictReader(f))
        got = [(float(r["y"]), r["o"].split(", ") if r["o"] else []) for r in res]
        compare(name, rows, got, 1e-12)


# The names, one a line, in hexadecimal.
C_NAMES = r"""static int print_names(void) {
  int k;
  const char *c;
  for (k = 0; k < GMDH_ARGUMENT_COUNT; ++k) {
    for (c = gmdh_argument_names[k]; *c; ++c) printf("%02x", (unsigned)(unsigned char)*c);
    printf("\n");
  }
  return 0;
}
"""

C_MAIN = r"""#include <stdio.h>
#include "model.h"
""" + C_NAMES + r"""int main(int argc, char **argv) {
  double x[GMDH_ARGUMENT_COUNT];
  const char *names[GMDH_ARGUMENT_COUNT];
  (void)argv;
  if (argc > 1) return print_names();
  for (;;) {
    int k, n;
    for (k = 0; k < GMDH_ARGUMENT_COUNT; ++k)
      if (scanf("%lf", &x[k]) != 1) return 0;
    printf("%.17g", gmdh_predict(x));
    n = gmdh_outside_fitted_range(x, names);
    for (k = 0; k < n; ++k) {
      int j = 0;
      while (j < GMDH_ARGUMENT_COUNT && names[k] != gmdh_argument_names[j]) ++j;
      printf("\t%d", j);
    }
    printf("\n");
  }
}
"""


# The same for a model with text arguments: a line of tab-separated fields,
# each argument's number or text (x[k] and s[k]).
C_MAIN_TEXT = r"""#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "model.h"
""" + C_NAMES + r"""int main(int argc, char **argv) {
  static char line[1 << 16];
  double x[GMDH_ARGUMENT_COUNT];
  const char *s[GMDH_ARGUMENT_COUNT];
  const char *names[GMDH_ARGUMENT_COUNT];
  (void)argv;
  if (argc > 1) return print_names();
  while (fgets(line, sizeof line, stdin)) {
    char *p = line;
    int k, n;
    line[strcspn(line, "\n")] = 0;
    for (k = 0; k < GMDH_ARGUMENT_COUNT; ++k) {
      char *tab = strchr(p, '\t');
      if (tab) *tab = 0;
      s[k] = *p ? p : 0;
      x[k] = strtod(p, 0);
      p = tab ? tab + 1 : p + strlen(p);
    }
    printf("%.17g", gmdh_predict(x, s));
    n = gmdh_outside_fitted_range(x, s, names);
    for (k = 0; k < n; ++k) {
      int j = 0;
      while (j < GMDH_ARGUMENT_COUNT && names[k] != gmdh_argument_names[j]) ++j;
      printf("\t%d", j);
    }
    printf("\n");
  }
  return 0;
}
"""


def test_c(runs):
    for name, _, rows, _, _ in runs:
        ns = python_arguments(name)
        d = WORK / f"{name}-c"
        d.mkdir()
        shutil.copy(export(name, "c"), d / "model.h")
        text = name in TEXT_ARGUMENTS
        (d / "main.c").write_text(C_MAIN_TEXT if text else C_MAIN, encoding="utf-8")
        run(PROGRAM, "-std=c99", "-pedantic", "-Wall", "-Wextra", "-Werror", "-ffp-contract=off", "-o",
            str(d / "main"), str(d / "main.c"))
        p = subprocess.run([str(d / "main"), "names"], capture_output=True, check=True)
        if p.stdout.decode().split() != [a.encode("utf-8").hex() for a in ns["ARGUMENTS"]]:
            raise SystemExit(f"{name}: the C names differ from ARGUMENTS: {p.stdout!r}")
        if text:
            stdin = "".join("\t".join(r[a] for a in ns["ARGUMENTS"]) + "\n" for r in rows)
        else:
            stdin = "".join(" ".join(repr(v) for v in values(r, ns["ARGUMENTS"])) + "\n" for r in rows)
        p = subprocess.run([str(d / "main")], input=stdin.encode(), capture_output=True, check=True)
        got = []
        for line in p.stdout.decode("utf-8").splitlines():
            parts = line.split("\t")
            got.append((float(parts[0]), [ns["ARGUMENTS"][int(j)] for j in parts[1:]]))
        compare(name, rows, got, 1e-12)


def test_sql(runs):
    """Each SELECT run by Python's sqlite3 module and, given PROGRAM, by
    SQLite's shell; the table named by --sql-table (with a line break for
    the run "hostile") or, for "lines", by default after its file."""
    for name, points, rows, _, _ in runs:
        if name == "lines":
            table = LINES_TABLE
            src = export(name, "sql").read_text(encoding="utf-8")
        else:
            table = f'{name}\n  "table"' if name == "hostile" else f'{name} "table"'
            src = export(name, "sql", "--sql-table", table).read_text(encoding="utf-8")
        db_file = WORK / f"{name}.db"
        db = sqlite3.connect(db_file)
        with open(points, encoding="utf-8", newline="") as f:
            data = list(csv.reader(f))
        q = lambda s: '"' + s.replace('"', '""') + '"'
        db.execute(f"CREATE TABLE {q(table)} ({', '.join(q(c) for c in data[0])})")
        texts = TEXT_ARGUMENTS.get(name, set())
        db.executemany(f"INSERT INTO {q(table)} VALUES ({', '.join('?' * len(data[0]))})",
                       [[(v if c in texts else float(v)) if v else None for c, v in zip(data[0], r)]
                        for r in data[1:]])
        db.commit()
        cur = db.execute(src)
        cols = [c[0] for c in cur.description]
        res = cur.fetchall()
        db.close()
        if cols[:len(data[0])] != data[0] or cols[-1] != "yield [%] (model)":
            raise SystemExit(f"{name}: the SELECT gives the columns {cols}")
        compare(name, rows, [(r[-1], None) for r in res], 1e-12)
        if PROGRAM:
            p = subprocess.run([PROGRAM, "-batch", "-bail", "-json", str(db_file)], input=src.encode("utf-8"),
                               capture_output=True, env=ENV, timeout=60)
            if p.returncode != 0 or p.stderr:
                raise SystemExit(f"{name}: sqlite3 exit {p.returncode}\n{p.stderr.decode(errors='replace')}")
            res = json.loads(p.stdout.decode("utf-8"))
            if not res or list(res[0]) != data[0] + ["yield [%] (model)"]:
                raise SystemExit(f"{name}: sqlite3 gives the columns {list(res[0]) if res else None}")
            compare(name + " (sqlite3)", rows, [(r["yield [%] (model)"], None) for r in res], 1e-12)


def test_spreadsheet(runs):
    files = []
    for name, points, _, _, _ in runs:
        files.append(export(name, "spreadsheet", "--data", str(points)))
    # Without --data: one empty row to fill in, the output left empty.
    empty = WORK / "empty.fods"
    run(GMDH, "export", str(WORK / runs[0][0]), "--to", "spreadsheet", "-o", str(empty))
    files_all = files + [empty]
    # One LibreOffice start for all sheets, with a profile of its own.
    out = WORK / "csv"
    env = dict(ENV, HOME=str(WORK / "home"))
    p = subprocess.run([PROGRAM, f"-env:UserInstallation=file://{WORK / 'profile'}", "--headless", "--norestore",
                        "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false",
                        "--outdir", str(out)] + [str(f) for f in files_all], capture_output=True, env=env,
                       timeout=240)
    if p.returncode != 0:
        raise SystemExit(f"soffice: exit {p.returncode}\n{p.stderr.decode(errors='replace')}")
    for (name, _, rows, _, _), f in zip(runs, files):
        with open(out / (f.stem + ".csv"), encoding="utf-8", newline="") as fh:
            reader = csv.DictReader(fh)
            res = list(reader)
        # The sheet's first columns are headed by the names, as they are.
        arguments = python_arguments(name)["ARGUMENTS"]
        if reader.fieldnames[:len(arguments)] != arguments:
            raise SystemExit(f"{name}: the sheet's columns {reader.fieldnames}, the arguments {arguments}")
        got = [(float(r["yield [%] (model)"]), r["outside fitted range"].split(", ") if r["outside fitted range"] else [])
               for r in res]
        compare(name, rows, got, 1e-9, 1e-12)
    with open(out / "empty.csv", encoding="utf-8", newline="") as fh:
        res = list(csv.DictReader(fh))
    if len(res) != 1 or res[0]["yield [%] (model)"] != "":
        raise SystemExit(f"the sheet without --data: {res}")


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    WORK.mkdir(parents=True)
    runs = make_runs()
    {"python": test_python, "r": test_r, "c": test_c, "sql": test_sql, "spreadsheet": test_spreadsheet}[LANG](runs)


if __name__ == "__main__":
    main()
