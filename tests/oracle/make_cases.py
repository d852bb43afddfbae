#!/usr/bin/env python3
"""Generate kerun2 program test cases from the reference model.

Each case is a small deck written into tests/cases/kerun2/<case>/input/ftn2;
the model's "ftn6", "ftn3", standard output and exit status become the
expected files.  Every case states what it is meant to reach (rows kept, stop
reason, ...), and generation fails when the model run does not reach it, so a
case cannot silently lose its purpose.  Data come from seeded generators and
are written as values of at most six characters.

Usage: make_cases.py [--list] [cases directory]
"""

import os
import random
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kerun2_model import run_engine  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "cases", "kerun2")


def cp(text):
    return text.encode("cp866")


def val(v):
    """A real as a deck value of at most six characters."""
    for f in ("%.3f", "%.2f", "%.1f", "%.0f"):
        s = f % v
        if len(s) <= 6:
            return s
    raise ValueError(v)


def name20(text):
    b = cp(text) if isinstance(text, str) else text
    assert len(b) <= 20
    return b + b" " * (20 - len(b))


def make_deck(title, cols, names, N, NA, NB, L, im, eol=b"\r\n", nvars=None, tail=b""):
    """Deck lines: counts and title, per variable its value lines and name
    line, then the index line."""
    title = cp(title) if isinstance(title, str) else title
    nv = len(cols) if nvars is None else nvars
    lines = [b"%5d%5d%5d%5d%5d" % (nv, N, NA, NB, L) + title]
    for col, nm in zip(cols, names):
        assert len(col) == N
        for s in range(0, N, 10):
            lines.append(b"".join(b"%6s" % v.encode("ascii") for v in col[s:s + 10]))
        lines.append(name20(nm))
    lines.append(b"".join(b"%2d" % v for v in im))
    return eol.join(lines) + eol + tail


def gen_cols(seed, N, m, f, noise, lo=0.0, hi=10.0):
    rnd = random.Random(seed)
    X = [[rnd.uniform(lo, hi) for _ in range(N)] for _ in range(m)]
    y = [f(*[X[k][p] for k in range(m)]) + rnd.gauss(0, noise) for p in range(N)]
    return [[val(v) for v in c] for c in X] + [[val(v) for v in y]], rnd


def xnames(m):
    return ["X%d" % (k + 1) for k in range(m)] + ["Y"]


# ---------------------------------------------------------------------------
# The cases: name -> (what it covers, builder); a builder returns the deck and
# the expectations checked against the model's run.
# ---------------------------------------------------------------------------

def case_mode1_l3_crit1_all():
    cols, _ = gen_cols(5, 20, 4, lambda a, b, c, d: 2 + 0.8 * a + 0.4 * b - 0.3 * c + 0.1 * a * b, 0.6)
    names = ["Температура", "Давление", "Расход газа", "Время", "Выход продукта"]
    deck = make_deck("Опыт 1: выход продукта, линейная модель", cols, names,
                     20, 8, 8, 3, [0, 1, 0, 0, 0, 0, 1, 1, 0, 0])
    return deck, dict(status=0, stop="margin", kept=3)


def case_mode2_l6_crit8_exam():
    cols, rnd = gen_cols(3, 24, 3, lambda a, b, c: 1 + 0.2 * a * a - 0.5 * b + 0.3 * b * c, 1.0)
    for k in range(3):                      # points 3 and 7 coincide: equal distances
        cols[k][6] = cols[k][2]
    deck = make_deck("mode 2, L=6, criterion 8", cols, xnames(3),
                     24, 10, 8, 6, [0, 2, 0, 0, 0, 0, 8, 2, 1, 0])
    return deck, dict(status=0, stop="margin", kept=2)


def case_mode3_l4_crit3_trchk():
    cols, _ = gen_cols(11, 20, 4, lambda a, b, c, d: 3 + a * b * 0.1 - 0.4 * c + 0.2 * d, 0.5)
    deck = make_deck("mode 3, L=4, criterion 3, im(3)=1", cols, xnames(4),
                     20, 9, 7, 4, [0, 3, 1, 0, 0, 0, 3, 3, -1, 0])
    return deck, dict(status=0, stop="row limit", kept=3)


def case_l5_crit5_nolist():
    cols, _ = gen_cols(2, 16, 3, lambda a, b, c: 5 - 0.1 * a * a + 0.6 * b - 0.2 * a * b + 0.1 * c, 0.4)
    deck = make_deck("L=5, criterion 5, im(8)=4, im(9)=2", cols, xnames(3),
                     16, 6, 6, 5, [0, 0, 0, 0, 0, 0, 5, 4, 2, 0])
    return deck, dict(status=0, stop="row limit", kept=2)


def case_l3_im3_compose():
    cols, _ = gen_cols(4, 22, 5, lambda a, b, c, d, e: 1 + 0.5 * a - 0.3 * b + 0.2 * c * d - 0.1 * e, 0.7)
    deck = make_deck("L=3, im(3)=1, criterion 6: composed model", cols, xnames(5),
                     22, 8, 8, 3, [0, 1, 1, 0, 0, 0, 6, 0, 0, 0])
    return deck, dict(status=0, stop="margin", kept=3)


def case_l6_im3_2_crit4():
    cols, _ = gen_cols(3, 14, 3, lambda a, b, c: 2 + 0.3 * a * b - 0.2 * c * c + 0.5 * a, 0.5)
    deck = make_deck("L=6, im(3)=2, criterion 4, no examination", cols, xnames(3),
                     14, 7, 7, 6, [0, 3, 2, 0, 0, 0, 4, 2, 0, 0])
    return deck, dict(status=0, stop="margin", kept=2)


def case_rowlimit_l3_crit2():
    cols, _ = gen_cols(2, 17, 3, lambda a, b, c: 1 + 0.5 * a + 0.3 * b * c, 0.5)
    deck = make_deck("stop at r = m, criterion 2", cols, xnames(3),
                     17, 8, 8, 3, [0, 3, 0, 0, 0, 0, 2, 1, 1, 0])
    return deck, dict(status=0, stop="row limit", kept=2)


def case_overflow_l6_crit7():
    rnd = random.Random(0)
    N = 16
    X = [[rnd.uniform(0, 10) for _ in range(N)] for _ in range(3)]
    y = [1 + 0.3 * X[0][p] ** 2 + 0.5 * X[1][p] - 0.2 * X[2][p] + rnd.gauss(0, 0.5) for p in range(N)]
    cols = [[val(v) for v in c] for c in X] + [[val(v) for v in y]]
    cols[0][14] = "2000"                    # far outside on an examination point
    deck = make_deck("overflow on the examination points", cols, xnames(3),
                     N, 6, 6, 6, [0, 3, 0, 0, 0, 0, 7, 4, 1, 0])
    return deck, dict(status=0, stop="overflow", kept=1)


def case_const_middle_n25():
    cols, _ = gen_cols(6, 25, 4, lambda a, b, c, d: 2 + 0.4 * a - 0.3 * b + 0.25 * a * d, 0.5)
    cols[2] = ["  7.25"] * 19 + ["  1.5", "9", "7.25", "0", "-3", "2"]  # constant over 1..NA+NB
    # other notations of deck values
    cols[0][3] = " 2.5E0"
    cols[0][11] = "1.5+0"
    cols[1][5] = "  4   "
    cols[1][17] = "-.5"
    cols[3][8] = "3 7"
    cols[3][20] = "1.2d1"
    deck = make_deck("N=25, constant argument 3 of 5", cols,
                     ["x1", "x2", "const", "x4", "y"], 25, 10, 9, 4,
                     [0, 1, 0, 0, 0, 0, 7, 1, 0, 0], eol=b"\n")
    return deck, dict(status=0, stop="row limit", kept=2)


def case_no_model_constant_output():
    cols, _ = gen_cols(9, 12, 3, lambda a, b, c: a + b, 0.3)
    cols[3] = ["   5.0"] * 10 + ["   6.0", "   4.0"]   # varies on examination points only
    deck = make_deck("constant output", cols, xnames(3), 12, 5, 5, 3,
                     [0, 3, 0, 0, 0, 0, 1, 1, 0, 0])
    return deck, dict(status=2, stderr=b'kerun2: no model built: the output variable is constant\n')


def case_two_args_one_const():
    cols, _ = gen_cols(10, 9, 2, lambda a, b: a - b, 0.3)
    cols[1] = ["0.125"] * 9
    deck = make_deck("two arguments, one constant", cols, xnames(2), 9, 4, 4, 3,
                     [0, 3, 0, 0, 0, 0, 2, 1, 0, 0], tail=b"\x1a")
    return deck, dict(status=2, stderr=b'kerun2: no model built: fewer than two arguments vary\n')


def case_pass_unchanged_crit2():
    rnd = random.Random(22)
    N = 18
    X = [[rnd.uniform(0, 10) for _ in range(N)] for _ in range(4)]
    for p in range(N):        # x1: narrow on training points, far off on checking points
        X[0][p] = rnd.uniform(0, 0.5) if p % 2 == 0 else rnd.uniform(90, 99)
    y = [1 + 0.5 * X[1][p] - 0.4 * X[2][p] + 0.3 * X[3][p] + rnd.gauss(0, 0.6) for p in range(N)]
    cols = [[val(v) for v in c] for c in X] + [[val(v) for v in y]]
    deck = make_deck("variable 1 passes the rows unchanged", cols, xnames(4),
                     N, 8, 8, 3, [0, 3, 0, 0, 0, 0, 2, 1, 0, 0])
    return deck, dict(status=0, kept=2, passed=True)


def case_unpartnered_in_row2_crit2():
    # As many training points as terms: every training fit is exact and may
    # be far off on the checking points.  Variable 4 has a partner in row 1,
    # none in row 2 (every pair below -2 by criterion 2), so it enters row 3
    # with its values of row 1.
    rnd = random.Random(2)
    N, m = 18, 4
    X = [[rnd.uniform(0, 10) for _ in range(N)] for _ in range(m)]
    y = [1 + 0.5 * X[0][p] - 0.3 * X[1][p] + 0.04 * X[3][p] * X[1][p] + rnd.gauss(0, 1) for p in range(N)]
    cols = [[val(v) for v in c] for c in X] + [[val(v) for v in y]]
    deck = make_deck("row 2 leaves a variable without a partner", cols, xnames(m),
                     N, 4, 5, 4, [0, 0, 0, 0, 0, 0, 2, 1, 0, 0])
    return deck, dict(status=0, kept=3, passed_later=True)


def case_undefined_all_rb():
    rnd = random.Random(5)
    N = 12
    X = [[rnd.uniform(0, 10) for _ in range(N)] for _ in range(3)]
    cols = [[val(v) for v in c] for c in X]
    y = [val(1 + X[0][p] + rnd.gauss(0, 1)) for p in range(N)]
    for p in range(1, 10, 2):              # constant on every checking point
        y[p] = "4.5"
    cols.append(y)
    deck = make_deck("criterion 2 undefined for every pair", cols, xnames(3),
                     N, 5, 5, 5, [0, 3, 0, 0, 0, 0, 2, 4, 1, 0])
    return deck, dict(status=0, kept=0, undefined=True)


def case_undefined_some_ra():
    rnd = random.Random(0)
    N = 14
    X = [[rnd.uniform(0, 10) for _ in range(N)] for _ in range(3)]
    cols = [[val(v) for v in c] for c in X]
    cols[1][0] = "0"
    for p in range(1, 12, 2):
        cols[1][p] = "0"
    y = list(cols[1])                      # y = x2 on training points
    for p in range(1, 12, 2):
        y[p] = "1E-15"                     # tiny on checking points
    cols.append(y)
    deck = make_deck("criterion 1 undefined for pairs with x2", cols, xnames(3),
                     N, 6, 6, 3, [0, 3, 0, 0, 0, 0, 1, 1, 0, 0])
    return deck, dict(status=0, kept=2, undefined=True, passed=True)


def case_fatal_overflow_scan():
    rnd = random.Random(7)
    N = 12
    X = [[rnd.uniform(0, 10) for _ in range(N)] for _ in range(3)]
    cols = [[val(v) for v in c] for c in X]
    cols.append([val(1 + X[0][p] + 0.5 * X[1][p] + rnd.gauss(0, 1)) for p in range(N)])
    cols[0][10] = "1E+300"
    deck = make_deck("single-precision overflow in the stop test", cols, xnames(3),
                     N, 4, 5, 3, [0, 2, 0, 0, 0, 0, 1, 1, 0, 0])
    return deck, dict(status=3)


def case_fatal_overflow_constancy():
    cols, _ = gen_cols(12, 10, 3, lambda a, b, c: a + b + c, 0.2)
    cols[1][0] = "-1E+99"
    deck = make_deck("single-precision overflow in the constancy test", cols, xnames(3),
                     10, 4, 4, 3, [0, 3, 0, 0, 0, 0, 1, 1, 0, 0])
    return deck, dict(status=3)


def case_reject_l2():
    cols, _ = gen_cols(13, 10, 3, lambda a, b, c: a + b, 0.2)
    deck = make_deck("L = 2 is rejected", cols, xnames(3), 10, 4, 4, 2,
                     [0, 3, 0, 0, 0, 0, 1, 1, 0, 0])
    return deck, dict(status=1, stderr=b'kerun2: ftn2 line 1: L (terms) = 2 is below 3\n')


def case_reject_im7():
    cols, _ = gen_cols(14, 10, 3, lambda a, b, c: a + b, 0.2)
    deck = make_deck("criterion 9 is rejected", cols, xnames(3), 10, 4, 4, 3,
                     [0, 3, 0, 0, 0, 0, 9, 1, 0, 0])
    return deck, dict(status=1, stderr=b'kerun2: ftn2 line 10, columns 13-14: criterion im(7) = 9 is not one of 1..8\n')


def case_line1_missing():
    return b"", dict(status=1, stderr=b'kerun2: ftn2 line 1: end of file\n')


def case_bad_field():
    cols, _ = gen_cols(15, 10, 3, lambda a, b, c: a + b, 0.2)
    cols[1][4] = "12A"
    deck = make_deck("bad value field", cols, xnames(3), 10, 4, 4, 3,
                     [0, 3, 0, 0, 0, 0, 1, 1, 0, 0])
    return deck, dict(status=1, stderr=b'kerun2: ftn2 line 4, columns 25-30 "   12A": not a number\n')


def case_limits_n200_m15():
    cols, _ = gen_cols(21, 200, 14, lambda *a: 1 + 0.3 * a[0] * a[1] - 0.2 * a[2] ** 2 + 0.5 * a[5], 2.0)
    deck = make_deck("largest N: 200 points, 15 variables", cols, xnames(14),
                     200, 80, 80, 6, [0, 1, 0, 0, 0, 0, 8, 1, 0, 0])
    return deck, dict(status=0)


def case_limits_n46_m64():
    cols, _ = gen_cols(22, 46, 63, lambda *a: 2 + 0.4 * a[0] - 0.1 * a[1] * a[2] + 0.05 * a[40] ** 2, 1.0)
    deck = make_deck("most variables: 64 of 46 points", cols, xnames(63),
                     46, 18, 18, 6, [0, 1, 0, 0, 0, 0, 1, 4, 1, 0])
    return deck, dict(status=0)


CASES = [
    ("limits_n200_m15", "the largest N with L=6, criterion 8, 14 arguments", case_limits_n200_m15),
    ("limits_n46_m64", "the most variables with L=6, criterion 1, 63 arguments, im(8)=4, im(9)=1",
     case_limits_n46_m64),
    ("mode1_l3_crit1_all", "rangd2 mode 1, L=3 composed model, criterion 1, im(8)=1, im(9)=0, CP866 title and names",
     case_mode1_l3_crit1_all),
    ("mode2_l6_crit8_exam", "rangd2 mode 2 with a distance tie, L=6, criterion 8, im(8)=2, im(9)=1",
     case_mode2_l6_crit8_exam),
    ("mode3_l4_crit3_trchk", "rangd2 mode 3, L=4, criterion 3, im(3)=1, im(8)=3, im(9)=-1",
     case_mode3_l4_crit3_trchk),
    ("l5_crit5_nolist", "im(2)=0, L=5, criterion 5, im(8)=4, im(9)=2", case_l5_crit5_nolist),
    ("l3_im3_compose", "L=3, im(3)=1 composed model with argument vector, criterion 6, im(8)=0",
     case_l3_im3_compose),
    ("l6_im3_2_crit4", "L=6, im(3)=2 back-transformation, criterion 4, im(8)=2 without examination points",
     case_l6_im3_2_crit4),
    ("rowlimit_l3_crit2", "stop at r = m, criterion 2, one examination point, im(9)=1",
     case_rowlimit_l3_crit2),
    ("overflow_l6_crit7", "stop by overflow in row 2, criterion 7, im(8)=4, im(9)=1",
     case_overflow_l6_crit7),
    ("const_middle_n25", "N=25, constant argument 3 of 5 (exclusion line), LF line ends, other value notations",
     case_const_middle_n25),
    ("no_model_constant_output", "constant output: deck error, exit 2", case_no_model_constant_output),
    ("two_args_one_const", "only two variables kept: deck error, exit 2, 0x1A end", case_two_args_one_const),
    ("pass_unchanged_crit2", "a variable without a recorded partner passes every row, criterion 2",
     case_pass_unchanged_crit2),
    ("unpartnered_in_row2_crit2", "a variable with a partner in row 1 passes row 2 unchanged, criterion 2",
     case_unpartnered_in_row2_crit2),
    ("undefined_all_rb", "criterion 2 undefined for all pairs: no row kept, best_var 0, im(8)=4, im(9)=1",
     case_undefined_all_rb),
    ("undefined_some_ra", "criterion 1 undefined (denominator underflows) for some pairs",
     case_undefined_some_ra),
    ("fatal_overflow_scan", "single-precision overflow in the stop test: exit 3", case_fatal_overflow_scan),
    ("fatal_overflow_constancy", "single-precision overflow in the constancy test: exit 3",
     case_fatal_overflow_constancy),
    ("reject_l2", "count check L < 3: exit 1", case_reject_l2),
    ("reject_im7", "criterion outside 1..8: exit 1", case_reject_im7),
    ("line1_missing", "empty deck: exit 1, empty report", case_line1_missing),
    ("bad_field", "unreadable value field: exit 1", case_bad_field),
]


def check(name, want, status, trace):
    problems = []
    if status != want["status"]:
        problems.append("status %d, wanted %d" % (status, want["status"]))
    if "stop" in want and trace.get("stop") != want["stop"]:
        problems.append("stop %r, wanted %r" % (trace.get("stop"), want["stop"]))
    if "kept" in want and trace.get("kept_rows") != want["kept"]:
        problems.append("kept rows %r, wanted %r" % (trace.get("kept_rows"), want["kept"]))
    if want.get("passed") and not trace.get("passed"):
        problems.append("no variable passed a row unchanged")
    if want.get("passed_later") and not any(
            2 <= r <= trace["kept_rows"] and (1, i) not in trace["passed"] for r, i in trace.get("passed", [])):
        problems.append("no variable with a partner in row 1 passed a later kept row unchanged")
    if want.get("undefined") and not trace.get("undefined"):
        problems.append("no pair had an undefined criterion")
    if problems:
        raise SystemExit("case %s: %s" % (name, "; ".join(problems)))


def expected_stderr(want, trace):
    """kerun2's standard error: empty after a normal run; our own messages
    are written out in the cases; an overflow names the value the model
    could not round."""
    if "stderr" in want:
        return want["stderr"]
    if "fatal" in trace:
        return b"kerun2: " + trace["fatal"].encode("ascii") + b"\n"
    return b""


def describe(status, trace):
    if "fatal" in trace:
        return "fatal (%s)" % trace["fatal"]
    if "rows_run" not in trace:
        return "deck error" if status == 2 else "-"
    s = "rows run %d, kept %d, stop: %s" % (trace["rows_run"], trace["kept_rows"], trace["stop"])
    if trace.get("passed"):
        s += ", unchanged (r,i) %s" % trace["passed"]
    if trace.get("undefined"):
        s += ", %d pairs not scored" % trace["undefined"]
    return s


def main():
    args = sys.argv[1:]
    listing = "--list" in args
    args = [a for a in args if a != "--list"]
    out = os.path.abspath(args[0] if args else DEFAULT_OUT)
    for name, what, build in CASES:
        deck, want = build()
        ftn6, ftn3, stdout, status, trace = run_engine(deck, with_trace=True)
        check(name, want, status, trace)
        if listing:
            print("%-26s exit %d  %s\n%28s%s" % (name, status, what, "", describe(status, trace)))
            continue
        cdir = os.path.join(out, name)
        if os.path.isdir(cdir):
            shutil.rmtree(cdir)
        os.makedirs(os.path.join(cdir, "input"))
        os.makedirs(os.path.join(cdir, "expected"))
        files = {
            "input/ftn2": deck,
            "expected/ftn6": ftn6,
            "expected/ftn3": ftn3,
            "expected.stdout": stdout,
            "expected.status": b"%d\n" % status,
            "expected.stderr": expected_stderr(want, trace),
        }
        for rel, data in files.items():
            with open(os.path.join(cdir, rel), "wb") as f:
                f.write(data)
    if not listing:
        print("wrote %d cases to %s" % (len(CASES), out))


if __name__ == "__main__":
    main()
