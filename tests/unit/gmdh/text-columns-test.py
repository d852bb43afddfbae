#!/usr/bin/env python3
"""gmdh fit and predict on a table with text columns, as R's write.csv, pandas
(saved twice: its index and the counter "Unnamed: 0") and LibreOffice (German:
semicolons and decimal commas) write it: the same indicators, levels, model
and equations from each; model.json's categories; predict on a level the fit
never saw.

usage: text-columns-test.py GMDH WORK_DIR
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import unittest

import run_model

GMDH, WORK = sys.argv[1], pathlib.Path(sys.argv[2])
ENV = dict(os.environ, LC_ALL="C.UTF-8")

# 24 rows: cut (Ideal 12, Premium 6, Good 6), carat, grp (codes 1: 10, 2: 8,
# 3: 6), lot (22 levels, two of them twice), price.
CUTS = ["Ideal", "Premium", "Ideal", "Good"]
ROWS = []
for k in range(24):
    cut = CUTS[k % 4]
    carat = round(0.2 + 0.013 * ((k * 7) % 24), 3)
    grp = "1" if k % 12 < 5 else "2" if k % 12 < 9 else "3"
    lot = "L%d" % (k % 22)
    price = round(300 + 100 * (cut == "Premium") - 40 * (cut == "Good") + 60 * (grp == "3") + 900 * carat
                  + ((k * 5) % 7 - 3) * 0.5, 1)
    ROWS.append((cut, carat, grp, lot, price))


def r_csv():
    """R's write.csv: row names and every text quoted, numbers bare."""
    lines = ['"","cut","carat","grp","lot","price"']
    for k, (cut, carat, grp, lot, price) in enumerate(ROWS):
        lines.append(f'"{k + 1}","{cut}",{carat},"{grp}","{lot}",{price}')
    return "\n".join(lines) + "\n"


def pandas_csv():
    """pandas' to_csv of a frame read back from one: its index, then the old
    index as "Unnamed: 0"; texts bare, the codes numbers."""
    lines = [",Unnamed: 0,cut,carat,grp,lot,price"]
    for k, (cut, carat, grp, lot, price) in enumerate(ROWS):
        lines.append(f"{k},{k},{cut},{carat},{grp},{lot},{price}")
    return "\n".join(lines) + "\n"


def libreoffice_csv():
    """LibreOffice Calc in German: semicolons, decimal commas, texts bare."""
    lines = ["cut;carat;grp;lot;price"]
    for cut, carat, grp, lot, price in ROWS:
        lines.append(f"{cut};{str(carat).replace('.', ',')};{grp};{lot};{str(price).replace('.', ',')}")
    return "\r\n".join(lines) + "\r\n"


def run(*args, check=True):
    p = subprocess.run([GMDH, *map(str, args)], capture_output=True, env=ENV, timeout=60, cwd=WORK)
    if check and p.returncode != 0:
        raise AssertionError(f"gmdh {args}: exit {p.returncode}\n{p.stderr.decode()}")
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


# (name, text, extra fit options, the table column of cut, grp, lot)
WRITERS = [
    ("r", r_csv(), [], (0, 2, 3)),
    ("pandas", pandas_csv(), ["--categorical", "grp"], (1, 3, 4)),
    ("libreoffice", libreoffice_csv(), ["--categorical", "grp"], (0, 2, 3)),
]


class TextColumns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        WORK.mkdir(parents=True)
        cls.fits = {}
        for name, text, extra, cols in WRITERS:
            table = WORK / f"{name}.csv"
            table.write_bytes(text.encode("utf-8"))
            _, out, err = run("fit", table.name, "--terms", "3", "--dir", name, *extra)
            model = run_model.load(WORK / name)
            _, eq, _ = run("equation", WORK / name)
            cls.fits[name] = (out, err, model, eq, cols)

    def test_the_summary_names_the_levels_and_indicators(self):
        for name, (out, _, _, _, cols) in self.fits.items():
            lines = out.splitlines()
            self.assertIn('Text column "cut": 3 levels, reference "Ideal" (the most frequent); '
                          'indicators cut=Good, cut=Premium', lines, name)
            grp = 'Text column "grp": 3 levels, reference "1" (the most frequent); indicators grp=2, grp=3'
            if name == "r":
                grp += "; text for its quoted cells, as R's write.csv writes a factor (--numeric reads them as numbers)"
            self.assertIn(grp, lines, name)
            self.assertIn(f'Left out {name}.csv column "lot": text of 22 levels, more than 20 (--categorical takes it)',
                          lines, name)
            self.assertIn("Output: price; arguments: cut=Good, cut=Premium, carat, grp=2, grp=3", lines, name)
            counter = [ln for ln in lines if ln.startswith("Row counter")]
            self.assertEqual(counter, ['Row counter "Unnamed: 0" (0, 1, ... as pandas writes its index) taken as '
                                       'row names, not as an argument'] if name == "pandas" else [], name)

    def test_model_json_records_the_levels_and_the_reference(self):
        for name, (_, _, model, _, (cut, grp, _)) in self.fits.items():
            self.assertEqual(model["categories"], [
                {"column": "cut", "indicators": [1, 2], "levels": ["Good", "Ideal", "Premium"],
                 "reference": "Ideal", "table_column": cut},
                {"column": "grp", "indicators": [4, 5], "levels": ["1", "2", "3"], "reference": "1",
                 "table_column": grp}], name)
            # Each indicator is 1 exactly at the rows of its level.
            for deck, (source, level) in {1: (0, "Good"), 2: (0, "Premium"), 4: (2, "2"), 5: (2, "3")}.items():
                column = model["deck_columns"][deck - 1]
                want = [1.0 if ROWS[row - 2][source] == level else 0.0 for row in model["table"]["point_rows"]]
                self.assertEqual(column["table_values"], want, (name, deck))

    def test_every_writer_gives_the_same_model_and_equations(self):
        eqs = {name: fit[3] for name, fit in self.fits.items()}
        self.assertEqual(eqs["pandas"], eqs["r"])
        self.assertEqual(eqs["libreoffice"], eqs["r"])
        # Indicators read as [column = level], and the model uses one.
        self.assertRegex(eqs["r"], r"\*\[(cut = (Good|Premium)|grp = [23])\]")
        self.assertNotIn("cut=", eqs["r"])

    def test_predict_reads_levels_by_name_and_marks_an_unseen_one(self):
        _, _, model, _, _ = self.fits["r"]
        new = WORK / "new.csv"
        new.write_text('"","cut","carat","grp","price"\n'
                       '"a","Ideal",0.3,"3",600\n'
                       '"b","Fair",0.3,"3",600\n'
                       '"c","Premium",0.3,"3",600\n', encoding="utf-8")
        _, out, err = run("predict", WORK / "r", new)
        rows = [ln.split(",") for ln in out.splitlines()]
        self.assertEqual(rows[0], ['""', "cut", "carat", "grp", "price", "price (model)", "price residual",
                                   "outside fitted range", "not predicted"])
        # A level the fit never saw: the reference's prediction, marked.
        self.assertEqual(rows[2][5], rows[1][5])
        self.assertEqual(out.splitlines()[2].split(",", 7)[7], '"""cut"" level ""Fair"" not seen in the fit",')
        self.assertEqual(rows[1][7:], ["", ""])
        self.assertIn("gmdh: 1 of 3 points outside the fitted range: row 3 (\"b\")\n", err)
        status, out, err = run("predict", WORK / "r", new, "--strict", check=False)
        self.assertEqual((status, out), (1, ""))
        self.assertIn('row 3 ("b") ("cut" level "Fair" not seen in the fit); nothing written (--strict)', err)

    def test_a_level_code_page_866_lacks_makes_a_deck_name_of_question_marks(self):
        table = WORK / "jp.csv"
        table.write_text("c,x,y\n" + "".join(f"{'日本' if k % 2 else 'ab'},{k},{k + k % 3}\n" for k in range(12)),
                         encoding="utf-8")
        _, out, _ = run("fit", table.name, "--terms", "3", "--dir", "jp")
        self.assertIn('Text column "c": 2 levels, reference "ab" (the most frequent); indicators c=日本',
                      out.splitlines())
        model = run_model.load(WORK / "jp")
        self.assertEqual([(c["name"], c["deck_name"].rstrip()) for c in model["deck_columns"]],
                         [("c=日本", "c=??"), ("x", "x"), ("y", "y")])


class ThreeTimesWarning(unittest.TestCase):
    """The warning about an examination error more than three times the
    others names the columns furthest outside their training range, the
    furthest first: the last five rows examine (--holdout last); x runs 1..30
    (fitted 1..25: 30 is 5/24 = 20.8% above), w 2..50 fitted and up to 80
    then (30/48 = 62.5% above), z stays inside."""

    def test_the_columns_furthest_outside_are_named(self):
        WORK.mkdir(parents=True, exist_ok=True)
        table = WORK / "cubic.csv"
        rows = ["x,w,z,y"] + [f"{k},{2 * k + (20 if k > 25 else 0)},{k % 5},{k ** 3 / 100}" for k in range(1, 31)]
        table.write_text("\n".join(rows) + "\n", encoding="utf-8")
        _, out, _ = run("fit", table.name, "--holdout", "last", "--terms", "3", "--dir", "cubic")
        warning = [ln for ln in out.splitlines() if "more than three times" in ln]
        self.assertEqual(len(warning), 1, out)
        self.assertTrue(warning[0].endswith(": the model does not hold on the examination points; the arguments "
                                            'furthest outside their range on the examination points: "w" 62.5% '
                                            'above, "x" 20.8% above'), warning[0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
