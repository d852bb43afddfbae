#!/usr/bin/env python3
"""gmdh predict against the engine's own listing, on a run directory made
from the bundled example (examples/reactor) by deckbuild and kerun2, and on
tables built to hold points outside the fitted range and bad cells.

usage: report-predict-test.py GMDH DECKBUILD KERUN2 EXAMPLE_DIR WORK_DIR
"""

import csv
import glob
import html
import io
import os
import pathlib
import re
import shutil
import subprocess
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "oracle"))
import kerun2_model  # noqa: E402  (the reference model's G editing)
import run_model  # noqa: E402  (model.json with its points file)

GMDH = DECKBUILD = KERUN2 = EXAMPLE = WORK = None


def g12_5(v):
    return kerun2_model.edit_real("G", v, 12, 5)


def run(*args, cwd=None, command="predict"):
    p = subprocess.run([GMDH, command, *args], cwd=cwd, capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def read_ftn6(path):
    """The listing blocks (variable -> its 12-character fields, deck order),
    the ranges (name -> (max, min)) and the criteria of the last kept row."""
    lines = pathlib.Path(path).read_bytes().decode("cp866").split("\r\n")
    listing, ranges, top_row = {}, {}, None
    i = 0
    while i < len(lines):
        ln = lines[i]
        if ln.startswith("   I="):
            var = int(ln[5:])
            fields = []
            i += 1
            while i < len(lines) and lines[i].startswith(" ") and not lines[i].startswith("   I=") \
                    and lines[i].strip() and "ПАРА" not in lines[i]:
                body = lines[i][1:]
                fields += [body[k:k + 12] for k in range(0, len(body), 12) if body[k:k + 12].strip()]
                i += 1
            listing[var] = fields
            continue
        if "X MAX" in ln:
            i += 1
            while lines[i].strip():
                ranges[lines[i][33:].strip()] = (float(lines[i][:18]), float(lines[i][18:33]))
                i += 1
            continue
        if ln.startswith(" РЯД") and top_row is None:
            top_row = []
            i += 1
            while i < len(lines) and lines[i].startswith("   ") and not lines[i].startswith(" РЯД"):
                parts = lines[i].split()
                top_row.append((int(parts[0]), float(parts[-1])))
                i += 1
            continue
        i += 1
    return listing, ranges, top_row


def table_of_columns(run_dir):
    """The run's column files as one table: names, then rows of texts."""
    files = sorted(glob.glob(str(run_dir / "kv[0-9][0-9].csv"))) + [str(run_dir / "KVY.csV")]
    names, cols = [], []
    for f in files:
        lines = pathlib.Path(f).read_bytes().decode("cp866").splitlines()
        names.append(lines[0].strip())
        cols.append([v.strip() for v in lines[2:] if v.strip()])
    return names, [list(r) for r in zip(*cols)]


def write_table(path, names, rows, sep=","):
    with open(path, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, delimiter=sep, lineterminator="\n")
        w.writerow(names)
        w.writerows(rows)


def read_out(text, sep=","):
    rows = list(csv.reader(io.StringIO(text), delimiter=sep))
    return rows[0], rows[1:]


class Predict(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(WORK)
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.run_dir = cls.work / "reactor"
        shutil.copytree(EXAMPLE, cls.run_dir)
        for prog in (DECKBUILD, KERUN2):
            subprocess.run([prog], cwd=cls.run_dir, check=True, capture_output=True)
        cls.listing, cls.ranges, cls.top_row = read_ftn6(cls.run_dir / "ftn6")
        best = max(c for _, c in cls.top_row)
        cls.final = next(v for v, c in cls.top_row if c == best)
        cls.names, cls.rows = table_of_columns(cls.run_dir)
        cls.own = cls.work / "own.csv"
        write_table(cls.own, cls.names, cls.rows)
        # The used arguments: exactly the columns whose absence is an error.
        cls.used = []
        for k, name in enumerate(cls.names[:-1]):
            path = cls.work / f"without{k}.csv"
            write_table(path, [n for j, n in enumerate(cls.names) if j != k],
                        [[v for j, v in enumerate(r) if j != k] for r in cls.rows])
            status, _, err = run(str(cls.run_dir), str(path))
            if status != 0:
                cls.used.append(name)
                cls.missing_message = (path, name, err)

    def predict(self, table, *extra):
        status, out, err = run(str(self.run_dir), str(table), *extra)
        self.assertEqual(status, 0, err)
        return read_out(out), err

    def test_own_table_gives_the_listing_digit_for_digit(self):
        (head, rows), err = self.predict(self.own)
        self.assertEqual(head[:len(self.names)], self.names)
        self.assertEqual(head[len(self.names):],
                         ["YIELD % (model)", "YIELD % residual", "outside fitted range", "not predicted"])
        model = [float(r[len(self.names)]) for r in rows]
        self.assertEqual(len(model), len(self.listing[self.final]))
        self.assertEqual([g12_5(v) for v in model], self.listing[self.final])
        for r, v in zip(rows, model):
            self.assertEqual(float(r[len(self.names) + 1]), float(r[len(self.names) - 1]) - v)
        self.assertIn("rebuilt the model by rerunning the engine", err)

    def test_raw_says_what_it_changes(self):
        (_, rows), err = self.predict(self.own, "--raw")
        self.assertEqual(len(rows), len(self.rows))
        self.assertIn("--raw: inputs not rounded to the deck's six characters", err)

    def test_points_outside_the_range_are_flagged_exactly(self):
        self.assertTrue(self.used)
        a, b = self.used[0], self.used[-1]
        ia, ib = self.names.index(a), self.names.index(b)
        amax, amin = self.ranges[a]
        bmax, bmin = self.ranges[b]
        rows = [list(r) for r in self.rows[:6]]
        rows[0][ia] = repr(amax)                        # on the bound: inside
        rows[1][ia] = repr(amax + (amax - amin) * 0.25)  # a quarter of the range above
        rows[2][ib] = repr(bmin - (bmax - bmin) * 0.5)   # half of it below
        rows[3][ia] = repr(amin - (amax - amin) * 2)
        rows[3][ib] = repr(bmax + (bmax - bmin) * 0.1)
        unused = [n for n in self.names[:-1] if n not in self.used]
        if unused:  # far outside in a column the model does not use: not flagged
            rows[4][self.names.index(unused[0])] = "1e6"
        rows = [r[:-1] + ["extra " + str(k)] + [r[-1]] for k, r in enumerate(rows)]
        names = self.names[:-1] + ["note, kept"] + [self.names[-1]]
        # Columns in another order: the first argument moved last.
        order = list(range(1, len(names))) + [0]
        path = self.work / "outside.csv"
        write_table(path, [names[j] for j in order], [[r[j] for j in order] for r in rows])
        (head, out), err = self.predict(path)
        flag = head.index("outside fitted range")
        got = [r[flag] for r in out]
        want = ["", f'"{a}" 25% above', f'"{b}" 50% below', f'"{a}" 200% below, "{b}" 10% above', "", ""]
        if a == b:
            want[3] = f'"{a}" 200% below'
        self.assertEqual(got, want)
        self.assertEqual([r[head.index("note, kept")] for r in out], ["extra " + str(k) for k in range(6)])
        self.assertIn("3 of 6 points outside the fitted range: rows 3, 4, 5", err)

        # --strict: an error naming the rows, and nothing written.
        target = self.work / "strict-out.csv"
        status, out_text, err = run(str(self.run_dir), str(path), "--strict", "-o", str(target))
        self.assertEqual(status, 1)
        self.assertEqual(out_text, "")
        self.assertFalse(target.exists())
        self.assertIn(f"gmdh: {path}: 3 points lie outside the fitted range: row 3 (\"{a}\" 25% above)", err)
        self.assertIn("nothing written (--strict)", err)

    def test_the_row_list_names_ten_rows_and_shortens_eleven(self):
        # Twelve copies of a point inside the range; the first ten, then the
        # first eleven, moved a whole range above it in a used argument.
        a = self.used[0]
        ia = self.names.index(a)
        amax, amin = self.ranges[a]
        inside = list(self.rows[0])
        inside[ia] = repr(amax)
        for outside, listed in ((10, "rows 2, 3, 4, 5, 6, 7, 8, 9, 10, 11"),
                                (11, "rows 2, 3, 4, 5, 6, 7, 8, 9, ... (3 more)")):
            rows = [list(inside) for _ in range(12)]
            for r in rows[:outside]:
                r[ia] = repr(amax + (amax - amin))
            path = self.work / f"outside-{outside}.csv"
            write_table(path, self.names, rows)
            (head, out), err = self.predict(path)
            self.assertEqual([r[head.index("outside fitted range")] for r in out],
                             [f'"{a}" 100% above'] * outside + [""] * (12 - outside))
            self.assertIn(f"gmdh: {outside} of 12 points outside the fitted range: {listed}\n", err)

    def test_missing_values_keep_their_row_with_the_reason(self):
        ia = self.names.index(self.used[0])
        rows = [list(r) for r in self.rows[:4]]
        rows[1][ia] = "NA"
        rows[2][-1] = ""  # the measured output missing: no residual, still a prediction
        rows[3][ia] = "1e300"  # far beyond: the replay overflows
        path = self.work / "missing.csv"
        write_table(path, self.names, rows)
        (head, out), err = self.predict(path)
        model = head.index("YIELD % (model)")
        self.assertEqual(out[1][model], "")
        self.assertEqual(out[1][head.index("not predicted")], "missing value in " + self.used[0])
        self.assertNotEqual(out[2][model], "")
        self.assertEqual(out[2][head.index("YIELD % residual")], "")
        self.assertEqual(out[3][model], "")
        self.assertEqual(out[3][head.index("not predicted")], "the model gives no finite value here")
        self.assertRegex(out[3][head.index("outside fitted range")], "^\"" + self.used[0] + r"\" 1\.\d\de\+300% above$")
        self.assertIn("1 of 4 rows not predicted for a missing value: row 3", err)
        self.assertIn("1 of 4 rows not predicted, the model giving no finite value: row 5", err)
        self.assertIn("1 of 3 points outside the fitted range: row 5", err)

    def test_semicolons_and_decimal_commas_come_back_as_they_went_in(self):
        rows = [[v.replace(".", ",") for v in r] for r in self.rows[:5]]
        path = self.work / "semicolon.csv"
        write_table(path, self.names, rows, sep=";")
        (head, out), _ = self.predict(path)
        self.assertEqual(len(head), 1)  # not comma-separated
        status, text, err = run(str(self.run_dir), str(path))
        head, out = read_out(text, sep=";")
        model = [r[head.index("YIELD % (model)")] for r in out]
        self.assertTrue(all("," in v and "." not in v for v in model), model)
        want = [g12_5(float(v.replace(",", "."))) for v in model]
        self.assertEqual(want, self.listing[self.final][:5])

    def test_bad_tables_are_named_with_row_and_column(self):
        path, name, err = self.missing_message
        self.assertEqual(err.splitlines()[-1],
                         f"gmdh: {path} row 1: no column \"{name}\"; the model uses the columns "
                         + ", ".join(self.used))
        ia = self.names.index(self.used[0])
        rows = [list(r) for r in self.rows[:8]]
        rows[5][ia] = "12,5x"
        bad = self.work / "not-a-number.csv"
        write_table(bad, self.names, rows)
        empty = self.work / "empty.csv"
        write_table(empty, self.names, [])
        nothing = self.work / "nothing.csv"
        nothing.write_bytes(b"")
        # A cell that is not a number is an error with --strict only (see
        # test_a_cell_that_is_not_a_number_marks_its_row).
        cases = [
            (bad, f"gmdh: {bad} row 7, column \"{self.used[0]}\": \"12,5x\" is not a number", "--strict"),
            (empty, f"gmdh: {empty}: no data rows after the header (row 1)", "--raw"),
        ]
        for table, message, option in cases:
            status, out, err = run(str(self.run_dir), str(table), option)
            self.assertEqual(status, 1, table)
            self.assertEqual(out, "")
            self.assertEqual(err.splitlines()[-1], message)
        status, out, err = run(str(self.run_dir), str(nothing))
        self.assertEqual(status, 1)
        self.assertIn(str(nothing), err)

    def test_a_cell_that_is_not_a_number_marks_its_row(self):
        """Without --strict a cell that is not a number marks its row as
        not predicted with the cause, as a missing value does, and the
        counts say how many; the other rows are predicted as before."""
        ia = self.names.index(self.used[0])
        rows = [list(r) for r in self.rows[:8]]
        good = self.work / "all-numbers.csv"
        write_table(good, self.names, rows)
        rows[5][ia] = "abc"
        rows[2][ia] = "NA"
        bad = self.work / "one-word.csv"
        write_table(bad, self.names, rows)
        status, want, _ = run(str(self.run_dir), str(good))
        self.assertEqual(status, 0)
        status, out, err = run(str(self.run_dir), str(bad))
        self.assertEqual(status, 0, err)
        got = list(csv.DictReader(io.StringIO(out)))
        ref = list(csv.DictReader(io.StringIO(want)))
        out_col = [k for k in got[0] if k.endswith(" (model)")][0]
        self.assertEqual(got[5]["not predicted"], f'"abc" in "{self.used[0]}" is not a number')
        self.assertEqual(got[5][out_col], "")
        self.assertEqual(got[2]["not predicted"], f"missing value in {self.used[0]}")
        for k in (0, 1, 3, 4, 6, 7):
            self.assertEqual(got[k][out_col], ref[k][out_col])
        self.assertIn("1 of 8 rows not predicted for a missing value: row 4\n", err)
        self.assertIn("1 of 8 rows not predicted for a cell that is not a number (--strict: an error): row 7\n", err)

    def test_records_only_with_the_option(self):
        records = self.work / "records"
        shutil.rmtree(records, ignore_errors=True)
        records.mkdir()
        for name in ("ftn3", "ftn6"):
            shutil.copy(self.run_dir / name, records / name)
        status, out, err = run(str(records), str(self.own))
        self.assertEqual(status, 1)
        self.assertEqual(out, "")
        self.assertIn("--from-records", err)
        status, out, err = run(str(records), str(self.own), "--from-records")
        self.assertEqual(status, 0, err)
        self.assertIn("misses the report's listing by up to", err)
        head, rows = read_out(out)
        self.assertEqual(len(rows), len(self.rows))

    def test_an_output_that_is_a_directory_is_refused(self):
        status, out, err = run(str(self.run_dir), str(self.own), "-o", str(self.work))
        self.assertEqual(status, 1)
        self.assertIn("cannot be written", err)

    def test_report_names_the_columns_by_their_deck_names(self):
        # A run of the original programs has no table: the page names the
        # columns by the deck's names (column files' first lines) in the
        # summary and in each point's label, with the point's values.
        page_run = self.work / "page"
        shutil.rmtree(page_run, ignore_errors=True)
        shutil.copytree(self.run_dir, page_run)
        status, _, err = run(str(page_run), command="report")
        self.assertEqual(status, 0, err)
        page = html.unescape((page_run / "report.html").read_text(encoding="utf-8"))
        self.assertIn(f"output {self.names[-1]}; arguments {', '.join(self.names[:-1])}", page)
        label = "".join(f"; {n} {float(v):g}" for n, v in zip(self.names[:-1], self.rows[0]))
        self.assertIn(label, page)

    def test_report_says_why_the_model_is_not_rebuilt(self):
        # A stored ftn6 that is not the engine's report of the ftn2 beside it.
        changed = self.work / "changed"
        shutil.rmtree(changed, ignore_errors=True)
        shutil.copytree(self.run_dir, changed)
        ftn6 = bytearray((changed / "ftn6").read_bytes())
        at = ftn6.index(b"X MAX")
        ftn6[at + 200] = ord("9") if ftn6[at + 200] != ord("9") else ord("8")
        (changed / "ftn6").write_bytes(bytes(ftn6))
        status, out, err = run(str(changed), command="report")
        self.assertEqual(status, 0, err)
        self.assertIn("differs from the report the engine makes", err)
        self.assertIn("the page shows what ftn6 holds", err)
        page = (changed / "report.html").read_text(encoding="utf-8")
        self.assertIn("The model could not be rebuilt: ", page)
        self.assertIn('class="point"', page)  # ftn6's own numbers still plotted
        self.assertNotIn('id="equations"', page)

    def test_kept_cells_come_back_byte_for_byte(self):
        # A remarks column, first, in the middle or last, beside the first
        # row's values: each remark (as the file holds it, lines ending in
        # CR LF) comes back quoted where it holds the separator, a quote
        # or a line break (quoted in the file or not), else as it stands;
        # the rest of each row is the first row's own.  (A line end in a
        # quoted field is read as LF.)
        cases = {
            ",": [("plain", "plain"), ("", ""), ('"quoted"', "quoted"), ('"a,b"', '"a,b"'),
                  ('","', '","'), ('"tail,"', '"tail,"'), ('"-1,-2"', '"-1,-2"'),
                  ('"say ""hi"""', '"say ""hi"""'), ('"two\nlines"', '"two\nlines"'),
                  ('"cr\rhere"', '"cr\nhere"'), ('"a;b"', "a;b"), ('"tab\there"', "tab\there"),
                  ('"a b!"', "a b!"), ("a b", "a b"), ('5"3 x', '"5""3 x"'), ('x"', '"x"""'),
                  ("-1", "-1"), ("y" * 3000, "y" * 3000), ("y" * 3000 + '"', '"' + "y" * 3000 + '"""')]
                 + [("x" * k, "x" * k) for k in range(1, 18)],
            ";": [("a,b", "a,b"), ('"a;b"', '"a;b"'), ('";"', '";"'), ("-1", "-1"), ("plain", "plain"),
                  ('"q""q"', '"q""q"'), ('q"q', '"q""q"')],
            "\t": [("plain", "plain"), ('"a b"', "a b"), ('"a\tb"', '"a\tb"'), ('"\t"', '"\t"'),
                   ("a,b;c", "a,b;c"), ('"-1"', "-1"), ("x" * 9, "x" * 9),
                   ("a b", "a b"), ('12345678"', '"12345678"""')],
        }
        first = self.rows[0]
        for sep, remarks in cases.items():
            option = ["--sep", "tab" if sep == "\t" else sep, "--decimal-point"]
            own = self.work / "bytes-own.csv"
            own.write_bytes((sep.join(self.names) + "\n" + sep.join(first) + "\n").encode())
            status, text, err = run(str(self.run_dir), str(own), *option)
            self.assertEqual(status, 0, err)
            head_line, row_line = text.split("\n")[:2]
            names_part, cells_part = sep.join(self.names) + sep, sep.join(first) + sep
            self.assertTrue(head_line.startswith(names_part) and row_line.startswith(cells_part))
            head_rest, row_rest = head_line[len(names_part):], row_line[len(cells_part):]
            for at in (0, 2, len(first)):
                names = self.names[:at] + ["remarks"] + self.names[at:]
                table = self.work / "bytes.csv"
                table.write_bytes((sep.join(names) + "\r\n" + "".join(
                    sep.join(first[:at] + [raw] + first[at:]) + "\r\n" for raw, _ in remarks)).encode())
                out = self.work / "bytes-out.csv"
                status, _, err = run(str(self.run_dir), str(table), "-o", str(out), *option)
                self.assertEqual(status, 0, err)
                want = sep.join(names) + sep + head_rest + "\n" + "".join(
                    sep.join(first[:at] + [kept] + first[at:]) + sep + row_rest + "\n" for _, kept in remarks)
                self.assertEqual(out.read_bytes().decode(), want, (sep, at))

    def test_texts_alike_in_their_bytes_are_remembered_apart(self):
        # Values whose texts share their first and last four bytes, taken
        # in turn many times: each row's prediction is the one its value
        # gives in a table of that row alone (read, never remembered).
        col = self.names.index(self.used[0])
        values = ["1111", "11111", "111111", "1111111", "1.1", "1.11"]
        rows = [self.rows[0][:col] + [v] + self.rows[0][col + 1:] for v in values]
        alone = []
        for r in rows:
            write_table(self.work / "alone.csv", self.names, [r])
            (head, out), _ = self.predict(self.work / "alone.csv")
            alone.append(out[0][len(self.names):])
        self.assertEqual(len(set(map(tuple, alone))), len(values))
        write_table(self.work / "alike.csv", self.names, rows * 50)
        (head, out), _ = self.predict(self.work / "alike.csv")
        self.assertEqual([r[len(self.names):] for r in out], alone * 50)

    def test_the_output_file_is_replaced_whole(self):
        target = self.work / "out.csv"
        target.write_text("old\n")
        status, out, err = run(str(self.run_dir), str(self.own), "-o", str(target))
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "")
        head, rows = read_out(target.read_text())
        self.assertEqual(len(rows), len(self.rows))
        self.assertEqual(list(self.work.glob(".out.csv*")), [])  # no temporary file left
        self.assertIn(f"written {target}", err)


class FittedRun(unittest.TestCase):
    """A run made by gmdh fit (model.json) on the example table."""

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(WORK) / "fitted"
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.work.mkdir(parents=True)
        cls.run_dir = cls.work / "plant"
        status, out, err = run(str(pathlib.Path(EXAMPLE).parent / "plant.csv"), "--dir", str(cls.run_dir),
                               command="fit")
        assert status == 0, err
        import json
        cls.model = run_model.load(cls.run_dir)
        cls.listing = read_ftn6(cls.run_dir / "ftn6")[0]

    def check_own_table(self, table, sep, comma):
        status, text, err = run(str(self.run_dir), str(table))
        self.assertEqual(status, 0, err)
        head, rows = read_out(text, sep)
        col = head.index(self.model["table"]["columns"][-1] + " (model)")
        by_row = {k + 2: r[col] for k, r in enumerate(rows)}
        got = [float(by_row[row].replace(",", ".") if comma else by_row[row])
               for row in self.model["table"]["point_rows"]]
        # The same doubles as the engine's own outputs, so the same digits.
        self.assertEqual(got, self.model["model_values"])
        self.assertEqual([g12_5(v) for v in got], self.listing[self.model["model_variable"]])
        # The rows the fit dropped for a missing output are predicted too.
        for row in self.model["table"]["dropped_rows"]:
            self.assertIn(row, by_row)

    def test_every_kind_of_model_gives_the_engine_outputs_exactly(self):
        # Terms, design option (second inputs from the arguments), criteria
        # and point orders: the replay must follow each of them.
        import json
        table = pathlib.Path(EXAMPLE).parent / "plant.csv"
        combos = [(3, 0, 1, 1), (3, 1, 2, 3), (4, 0, 3, 2), (4, 1, 4, 1), (5, 0, 5, 3), (5, 1, 6, 0),
                  (6, 1, 7, 1), (6, 0, 8, 2), (3, 0, 7, 0), (6, 1, 2, 2)]
        # Every one of these finds a model on this table; one that finds none
        # is counted here, never passed over.
        no_model = []
        for terms, design, criterion, order in combos:
            with self.subTest(terms=terms, design=design, criterion=criterion, order=order):
                d = self.work / f"run-{terms}-{design}-{criterion}-{order}"
                status, _, err = run(str(table), "--dir", str(d), "--terms", str(terms), "--design",
                                     str(design), "--criterion", str(criterion), "--order", str(order),
                                     command="fit")
                if status == 2:
                    no_model.append((terms, design, criterion, order))
                    continue
                self.assertIn(status, (0, 3), err)
                m = run_model.load(d)
                status, text, err = run(str(d), str(table))
                self.assertEqual(status, 0, err)
                head, rows = read_out(text)
                col = head.index("yield (model)")
                got = [float(rows[row - 2][col]) for row in m["table"]["point_rows"]]
                self.assertEqual(got, m["model_values"])
        self.assertEqual(no_model, [])

    def test_own_table_gives_the_engine_outputs_exactly(self):
        self.check_own_table(pathlib.Path(EXAMPLE).parent / "plant.csv", ",", False)

    def test_row_names_are_kept(self):
        # R's write.csv (an empty first name) and write.table (one name fewer).
        with_empty = pathlib.Path(EXAMPLE).parent / "plant.csv"
        fewer = self.work / "fewer.csv"
        lines = with_empty.read_text(encoding="utf-8").splitlines()
        fewer.write_text("\n".join([lines[0].split(",", 1)[1]] + lines[1:]) + "\n", encoding="utf-8")
        # The same two with a byte-order mark before the header.
        with_mark = self.work / "with-mark.csv"
        with_mark.write_bytes(b"\xef\xbb\xbf" + with_empty.read_bytes())
        fewer_mark = self.work / "fewer-mark.csv"
        fewer_mark.write_bytes(b"\xef\xbb\xbf" + fewer.read_bytes())
        for table in (with_empty, fewer, with_mark, fewer_mark):
            status, text, err = run(str(self.run_dir), str(table))
            self.assertEqual(status, 0, err)
            head, rows = read_out(text.lstrip("\ufeff"))
            self.assertEqual(head[:2], ["", "temp"])
            self.assertEqual([r[0] for r in rows], [str(k) for k in range(1, 31)])
            self.assertTrue(text.lstrip("\ufeff").startswith('"",temp,'))
            self.assertEqual(text.startswith("\ufeff"), table in (with_mark, fewer_mark))

    def test_kept_cells_come_back_through_a_csv_reader(self):
        # A byte-order mark; a first column of remarks whose cells hold
        # quotes, both separators, a line break and blanks; and a header
        # whose remarks name holds as many semicolons as the header has
        # commas: a tie, so comma-separated.
        with open(pathlib.Path(EXAMPLE).parent / "plant.csv", encoding="utf-8", newline="") as f:
            src = list(csv.reader(f))
        head = ["remarks; one; two; three; four; five; six"] + src[0][1:]
        self.assertEqual(head[0].count(";"), len(head) - 1)
        remarks = ['said "ok", then; left', '"quoted"', "two\nlines", " blanks around ", "", 'a "" b']
        rows = [[remarks[k % len(remarks)]] + r[1:] for k, r in enumerate(src[1:])]
        table = self.work / "remarks.csv"
        with open(table, "w", encoding="utf-8-sig", newline="") as f:
            csv.writer(f, lineterminator="\r\n").writerows([head] + rows)
        out_file = self.work / "remarks-out.csv"
        status, _, err = run(str(self.run_dir), str(table), "-o", str(out_file))
        self.assertEqual(status, 0, err)
        data = out_file.read_bytes()
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"), data[:20])
        got = list(csv.reader(io.StringIO(data[3:].decode("utf-8"), newline="")))
        self.assertEqual(got[0][:len(head)], head)
        self.assertEqual([r[:len(head)] for r in got[1:]], rows)
        col = got[0].index("yield (model)")
        by_row = {k + 2: r[col] for k, r in enumerate(got[1:])}
        self.assertEqual([float(by_row[row]) for row in self.model["table"]["point_rows"]],
                         self.model["model_values"])

    def test_every_copy_of_the_own_rows_gives_the_engine_outputs(self):
        # Copies of the table's own rows among rows whose cells differ from
        # theirs in one byte (same length: a value remembered by a text
        # must be that text's) and long stretches of values that never
        # repeat (where remembering does not pay and is left off a while):
        # every copy gives the engine's outputs and its residuals exactly.
        import random
        with open(pathlib.Path(EXAMPLE).parent / "plant.csv", encoding="utf-8") as f:
            src = list(csv.reader(f))
        head, own = src[0], src[1:]
        rng = random.Random(7)

        def changed(text, at):
            digits = [k for k, c in enumerate(text) if c.isdigit()]
            if not digits:
                return text
            k = digits[at % len(digits)]
            return text[:k] + str((int(text[k]) + 1 + rng.randrange(9)) % 10) + text[k + 1:]

        rows, copies = [], []
        for stretch in range(3):
            for _ in range(3000):
                rows.append([str(len(rows))] + [repr(rng.uniform(0.5, 2.0) * float(c)) if c != "NA" else c
                                                for c in own[0][1:]])
            for cycle in range(300):
                for r in own:
                    rows.append([r[0]] + [changed(c, cycle) for c in r[1:]])
                copies.append(len(rows))
                rows.extend(own)
        table = self.work / "copies.csv"
        write_table(table, head, rows)
        status, text, err = run(str(self.run_dir), str(table))
        self.assertEqual(status, 0, err)
        out_head, out = read_out(text)
        self.assertEqual(len(out), len(rows))
        model_col, residual_col = out_head.index("yield (model)"), out_head.index("yield residual")
        expected = dict(zip(self.model["table"]["point_rows"], self.model["model_values"]))
        for start in copies:
            for row, value in expected.items():
                got = out[start + row - 2]
                self.assertEqual(got[:len(head)], own[row - 2])
                self.assertEqual(float(got[model_col]), value, (start, row))
                measured = own[row - 2][head.index("yield")]
                if measured != "NA":
                    self.assertEqual(float(got[residual_col]), float(measured) - value, (start, row))

    def test_shares_outside_the_range_have_three_significant_digits(self):
        # With --raw the range is that of the table's own training and
        # checking values; the share is printf's "%.3g" of a percentage,
        # "%.0f" from 1000 % on below 1e7 %.
        with open(pathlib.Path(EXAMPLE).parent / "plant.csv", encoding="utf-8") as f:
            src = list(csv.reader(f))
        head, first = src[0], src[1]
        fitted = [p for p, smp in enumerate(self.model["sample"]) if smp != "examination"]
        shares = [0.025, 0.001234567, 0.00099951, 9.99951, 12.3456, 99999.4, 2e-9, 5e5]
        rows, want = [], []
        for col in self.model["deck_columns"][:-1]:
            values = [col["table_values"][p] for p in fitted]
            top, span = max(values), max(values) - min(values)
            for share in shares:
                v = top + span * share
                pct = (v - top) / span * 100
                text = ("%.0f" if 1000 <= pct < 1e7 else "%.3g") % pct
                rows.append([first[0]] + [repr(v) if n == col["name"] else c for n, c in zip(head[1:], first[1:])])
                want.append((col["name"], f'"{col["name"]}" {text}% above'))
        table = self.work / "shares.csv"
        write_table(table, head, rows)
        status, text, err = run(str(self.run_dir), str(table), "--raw")
        self.assertEqual(status, 0, err)
        out_head, out = read_out(text)
        got = [r[out_head.index("outside fitted range")] for r in out]
        used = {name for (name, _), g in zip(want, got) if g}
        self.assertTrue(used)
        self.assertEqual(got, [w if name in used else "" for name, w in want])
        self.assertIn("1e+03%", "".join(got))  # 999.951 rounds up

    def test_semicolon_copy_gives_the_same(self):
        self.check_own_table(pathlib.Path(EXAMPLE).parent / "plant-semicolon.csv", ";", True)


def user_units(v, p):
    """A deck value in the user's units, with gmdh's arithmetic."""
    return v if p == 0 else v * float(10 ** p) if p > 0 else v / float(10 ** -p)


class ScaledRun(unittest.TestCase):
    """A table whose columns need a power of ten to fit six characters: the
    prediction must go through the same scale both ways."""

    def test_scaled_columns_give_the_engine_outputs_exactly(self):
        work = pathlib.Path(WORK) / "scaled"
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir(parents=True)
        with open(pathlib.Path(EXAMPLE).parent / "plant.csv", encoding="utf-8") as f:
            src = list(csv.reader(f))
        head = src[0]
        rows = []
        for r in src[1:]:
            r = list(r)
            # Negative values near 1e-15 keep only two digits in six
            # characters ("-31-16"): these columns must be scaled.
            for col, factor in (("water", -1e-12), ("yield", -1e-16)):
                k = head.index(col)
                if r[k] != "NA":
                    r[k] = repr(float(r[k]) * factor)
            rows.append(r)
        table = work / "scaled.csv"
        write_table(table, head, rows)
        status, _, err = run(str(table), "--dir", str(work / "run"), command="fit")
        self.assertEqual(status, 0, err)
        import json
        m = run_model.load(work / "run")
        scales = {c["name"]: c["scale"] for c in m["deck_columns"]}
        self.assertNotEqual(scales["water"], 0)
        self.assertNotEqual(scales["yield"], 0)
        status, text, err = run(str(work / "run"), str(table))
        self.assertEqual(status, 0, err)
        out_head, out = read_out(text)
        col = out_head.index("yield (model)")
        by_row = {k + 2: r[col] for k, r in enumerate(out)}
        got = [float(by_row[row]) for row in m["table"]["point_rows"]]
        self.assertEqual(got, [user_units(v, scales["yield"]) for v in m["model_values"]])
        listing = read_ftn6(work / "run" / "ftn6")[0]
        self.assertEqual([g12_5(v) for v in m["model_values"]], listing[m["model_variable"]])
        # Nothing of the table lies outside its own fitted range except
        # examination points.
        flag = out_head.index("outside fitted range")
        exam = {row for row, smp in zip(m["table"]["point_rows"], m["sample"]) if smp == "examination"}
        for k, r in enumerate(out):
            if r[flag]:
                self.assertIn(k + 2, exam)


class Streaming(unittest.TestCase):
    """predict reads, computes and writes a row at a time: standard input,
    tables beyond what the reader holds whole, and a fault far down."""

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(WORK) / "streaming"
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.work.mkdir(parents=True)
        cls.run_dir = cls.work / "plant"
        status, _, err = run(str(pathlib.Path(EXAMPLE).parent / "plant.csv"), "--dir", str(cls.run_dir),
                             command="fit")
        assert status == 0, err
        cls.lines = (pathlib.Path(EXAMPLE).parent / "plant.csv").read_text(encoding="utf-8").splitlines()

    def stream(self, text, *extra):
        p = subprocess.run([GMDH, "predict", str(self.run_dir), "-", *extra], input=text.encode("utf-8"),
                           capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
        return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")

    def big(self, rows):
        """The table's rows repeated, numbered on as R numbers its rows."""
        body = [ln.split(",", 1)[1] for ln in self.lines[1:]]
        return [self.lines[0]] + ['"%d",%s' % (k + 1, body[k % len(body)]) for k in range(rows)]

    def test_standard_input_gives_the_bytes_of_the_file(self):
        table = pathlib.Path(EXAMPLE).parent / "plant.csv"
        status, want, want_err = run(str(self.run_dir), str(table))
        self.assertEqual(status, 0, want_err)
        status, got, err = self.stream(table.read_text(encoding="utf-8"))
        self.assertEqual(status, 0, err)
        self.assertEqual(got, want)
        self.assertEqual(err, want_err)

    def test_more_rows_than_the_whole_table_reader_holds(self):
        # 720000 rows of 7 fields: more than the 4194304 cells read whole.
        lines = self.big(720000)
        status, out, err = self.stream("\n".join(lines) + "\n")
        self.assertEqual(status, 0, err)
        got = out.split("\n")
        self.assertEqual(len(got), 720002)  # header, rows, and the empty piece after the last line end
        self.assertEqual(got[-1], "")
        self.assertTrue(got[720000].startswith("720000,"))
        self.assertEqual(got[720000].split(",")[1:8], got[30].split(",")[1:8])  # the same row, the same bytes
        self.assertIn("points outside the fitted range", err)

    def test_a_fault_far_down_comes_after_the_rows_written(self):
        lines = self.big(5000)
        status, whole, err = self.stream("\n".join(lines) + "\n")
        self.assertEqual(status, 0, err)
        # A row of one field too many: the fault (a cell that is not a
        # number only marks its row).
        bad = list(lines)
        fields = len(bad[4000].split(","))
        bad[4000] += ",9"
        status, out, err = self.stream("\n".join(bad) + "\n")
        self.assertEqual(status, 1)
        self.assertEqual(err.splitlines()[-1],
                         f"gmdh: standard input row 4001: {fields + 1} fields where the header has {fields}")
        self.assertTrue(out.endswith("\n") and whole.startswith(out), "a prefix of whole rows")
        self.assertGreater(out.count("\n"), 100)
        self.assertNotIn('"4000",', out)
        # Into a file: the old file stays and nothing is left beside it.
        target = self.work / "out.csv"
        target.write_text("old\n")
        table = self.work / "bad.csv"
        table.write_text("\n".join(bad) + "\n", encoding="utf-8")
        status, out, err = run(str(self.run_dir), str(table), "-o", str(target))
        self.assertEqual(status, 1)
        self.assertEqual(out, "")
        self.assertEqual(err.splitlines()[-1], f"gmdh: {table} row 4001: {fields + 1} fields where the header has {fields}")
        self.assertEqual(target.read_text(), "old\n")
        self.assertEqual(sorted(p.name for p in self.work.iterdir()), ["bad.csv", "out.csv", "plant"])

    def test_a_stream_cut_in_a_quoted_field_names_the_row_where_it_began(self):
        lines = self.big(3000)[:2501]  # the header and rows 2 to 2501
        status, out, err = self.stream("\n".join(lines) + '\n"2501,157.1,75,2\n5.4,12720,0.00121,30.59\n')
        self.assertEqual(status, 1)
        self.assertEqual(err.splitlines()[-1],
                         "gmdh: standard input row 2502, field 1: the quote that opens the field is never closed")
        self.assertTrue(out.endswith("\n"))
        self.assertNotIn("2501,", out)


class ReportPage(unittest.TestCase):
    """gmdh report on runs of tables made here: the plots of a large run,
    the criterion named in words."""

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(WORK) / "report-page"
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.work.mkdir(parents=True)

    def test_a_large_run_draws_the_same_choice_in_every_plot_and_says_so(self):
        rows = 50000
        table = self.work / "large.csv"
        write_table(table, ["a", "b", "c", "y"],
                    [[f"{k % 97 / 9.7:.3f}", f"{(k * 37) % 101 / 10.1 - 5:.3f}", f"{1 + (k * 11) % 89 / 89:.3f}",
                      f"{1 + 2 * (k % 97) / 9.7 + (k * 13) % 7 / 10:.3f}"] for k in range(rows)])
        status, _, err = run(str(table), "--dir", str(self.work / "large"), command="fit")
        self.assertEqual(status, 0, err)
        status, _, err = run(str(self.work / "large"), command="report")
        self.assertEqual(status, 0, err)
        page = (self.work / "large" / "report.html").read_text(encoding="utf-8")
        plots = re.findall(r'<svg[^>]* class="plot (scatter|residuals by-model|residuals by-row)".*?</svg>', page,
                           re.S)
        self.assertEqual(plots, ["scatter", "residuals by-model", "residuals by-row"])
        titles = []
        for plot in re.findall(r'<svg[^>]* class="plot (?:scatter|residuals [a-z-]+)".*?</svg>', page, re.S):
            self.assertEqual(re.findall(r'class="note">([^<]*)</text>', plot),
                             ["3000 of the 50000 points drawn (a fixed random choice)"])
            self.assertEqual(len(re.findall(r' class="point[ "]', plot)), 3000)
            counts = [int(n) for n in re.findall(r">(?:training|checking|examination) \((\d+)\)</text>", plot)]
            self.assertEqual(sum(counts), rows, "the legend counts every point")
            titles.append(sorted(re.findall(r"<title>(row \d+) ", plot)))
        self.assertEqual(titles[1], titles[0], "the residuals against the model: the fit plot's points")
        self.assertEqual(titles[2], titles[0], "the residuals against the row: the fit plot's points")
        # The page grows with the engine's listing it holds (all of ftn6),
        # not with the points drawn: the rest is a few megabytes at most.
        listing = re.search(r'<pre class="ftn6">.*?</pre>', page, re.S).group(0)
        self.assertLess(len(page.encode("utf-8")) - len(listing.encode("utf-8")), 4_000_000)

    def test_the_criterion_is_named_in_words(self):
        words = {
            1: "correlation of model and output on the checking points",
            2: "signed root of the determination on the checking points",
            3: "agreement of the outputs of two fits (on the training and on the checking points)",
            4: "agreement of the coefficients of two fits (on the training and on the checking points)",
            5: "criterion 1 combined with 3",
            6: "criterion 1 combined with 4",
            7: "criterion 2 combined with 3",
            8: "criterion 2 combined with 4",
        }
        table = pathlib.Path(EXAMPLE).parent / "plant.csv"
        for c, text in words.items():
            with self.subTest(criterion=c):
                run_dir = self.work / f"criterion{c}"
                status, _, err = run(str(table), "--dir", str(run_dir), "--criterion", str(c), command="fit")
                self.assertIn(status, (0, 2), err)
                status, _, err = run(str(run_dir), command="report")
                self.assertEqual(status, 0, err)
                page = (run_dir / "report.html").read_text(encoding="utf-8")
                self.assertEqual(re.findall(r"<dt>Criterion</dt><dd>(.*)</dd>\n", page), [f"{c}: {text}"])


class NoModel(unittest.TestCase):
    """A run whose data allow no model (a constant output)."""

    def test_predict_refuses_and_the_report_says_so(self):
        work = pathlib.Path(WORK) / "no-model"
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir(parents=True)
        table = work / "flat.csv"
        write_table(table, ["a", "b", "c", "y"],
                    [[str(k), str((k * 7) % 5), str((k * 3) % 4), "2"] for k in range(12)])
        status, _, err = run(str(table), "--dir", str(work / "run"), command="fit")
        self.assertEqual(status, 2, err)
        status, out, err = run(str(work / "run"), str(table))
        self.assertEqual(status, 2)
        self.assertEqual(out, "")
        self.assertIn("holds no model", err)
        status, out, err = run(str(work / "run"), command="report")
        self.assertEqual(status, 0, err)
        page = (work / "run" / "report.html").read_text(encoding="utf-8")
        self.assertIn("<dt>Result</dt><dd>no model", page)
        self.assertNotIn("<svg", page)
        self.assertIn('<pre class="ftn6">', page)


if __name__ == "__main__":
    GMDH, DECKBUILD, KERUN2, EXAMPLE, WORK = sys.argv[1:6]
    unittest.main(argv=sys.argv[:1] + sys.argv[6:], verbosity=2)
