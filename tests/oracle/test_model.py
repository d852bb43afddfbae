#!/usr/bin/env python3
"""Hand checks of the kerun2 reference model (python3 -m unittest).

Every expected line here was worked out by hand from the engine's rules, not
copied from a model run.  Texts are written as UTF-8 literals and converted
to CP866 bytes, the encoding of every file the engine writes.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kerun2_model as km  # noqa: E402
import make_cases  # noqa: E402


def cp(text):
    return text.encode("cp866")


def lines(*texts):
    """CR LF terminated CP866 lines."""
    return b"".join(cp(t) + b"\r\n" for t in texts)


def field(desc, *values):
    """One line written between '|' marks, without its CR LF."""
    return km.format_lines(desc, *values)[:-2].decode("cp866")


class FieldOutput(unittest.TestCase):
    def test_g_examples(self):
        rows = [
            (1.5, "|  1.5000    |"),
            (0.5, "|  .50000    |"),
            (0.0, "|  .00000    |"),
            (-0.0, "|  .00000    |"),
            (123456.0, "|  .12346E+06|"),
            (-0.001234, "| -.12340E-02|"),
            (99999.5, "| 100000.    |"),
            (12345.67, "|  12346.    |"),
            (0.0999996, "|  .10000E+00|"),
            (2.5e-100, "|  .25000E-99|"),
            (2.5e-101, "|  .25000-100|"),
            (1e300, "|  .10000+301|"),
            (float("nan"), "|         NaN|"),
            (float("inf"), "|         Inf|"),
            (float("-inf"), "|        -Inf|"),
        ]
        for v, want in rows:
            self.assertEqual(field("('|',G12.5,'|')", v), want, repr(v))
        self.assertEqual(field("('|',G13.6,'|')", 12.345678), "|  12.3457    |")

    def test_half_up_on_the_sixteen_digit_string(self):
        # 0.125 is exact: half up gives .13 where a single half-even rounding gives .12
        self.assertEqual(field("('|',G7.2,'|')", 0.125), "|.13    |")
        self.assertEqual(field("('|',G6.2,'|')", 0.125), "|******|")
        # 2.5 to one digit: half up 3
        self.assertEqual(field("('|',G8.1,'|')", 2.5), "|  3.    |")
        # 0.15 is 0.1499999999999999944...: its 16-digit string is 1500000000000000
        self.assertEqual(field("('|',G8.1,'|')", 0.15), "|  .2    |")

    def test_integers_and_text(self):
        self.assertEqual(field("('|',I3,'|',I2,'|')", 1000, -1), "|***|-1|")
        self.assertEqual(field("('|',A6,'|',A2,'|',A,'|')", b"abc", b"abc", b"xy"), "|   abc|ab|xy|")

    def test_statement_rules(self):
        self.assertEqual(km.format_lines("(/)"), b"\r\n\r\n")
        self.assertEqual(km.format_lines("(/,/,30X,'ВЫВОД ВСЕХ РЕШЕНИЙ',/)"),
                         lines("", "", " " * 30 + "ВЫВОД ВСЕХ РЕШЕНИЙ", ""))
        got = km.format_lines("(' Разряды',5X,10(I2,8X))", *range(1, 11))
        self.assertEqual(got, lines(" Разряды" + " " * 5 + "".join("%2d" % k + " " * 8 for k in range(1, 10)) + "10"))
        # reversion to the start without a group; 25 values give 10, 10, 5
        got = km.format_lines("(1X,10G12.5)", *([1.0] * 25)).split(b"\r\n")
        self.assertEqual([len(x) for x in got], [121, 121, 61, 0])
        # 45 entries of (1X,20I6): lines of 20, 20 and 5
        got = km.format_lines("(1X,20I6)", *range(1, 46)).split(b"\r\n")
        self.assertEqual([len(x) for x in got], [121, 121, 31, 0])
        # reversion to the rightmost outer group; texts after the last value
        self.assertEqual(km.format_lines("(3X,'I=',I3,/,(1X,2I3))", 7, 1, 2, 3),
                         lines("   I=  7", "   1  2", "   3"))
        self.assertEqual(km.format_lines("(/,(6(' A',I2,'=',G13.6,1X)))"), lines("", " A"))
        self.assertEqual(km.format_lines("(/,(6(' A',I2,'=',G13.6,1X)))", 0, 9.0),
                         lines("", " A 0=  9.00000      A"))


class FieldInput(unittest.TestCase):
    def read(self, text, desc="(G6.0)"):
        return km.DeckReader(text + b"\r\n").read(desc, [None])[0]

    def test_real_examples(self):
        for text, want in [(b"  12  ", 12.0), (b"-1.5  ", -1.5), (b" 2.5E2", 250.0),
                           (b"1.5+2 ", 150.0), (b"1 2   ", 12.0), (b"      ", 0.0),
                           (b"1.5d-1", 0.15), (b"  -.5 ", -0.5), (b"1E-15", 1e-15)]:
            self.assertEqual(self.read(text), want, text)
        self.assertEqual(self.read(b"  125 ", "(G6.2)"), 1.25)

    def test_bad_fields_are_fatal_with_status_1(self):
        for text in [b"1.2.3 ", b"12A   ", b"  +   ", b"1E999 ", b"1E-999"]:
            with self.assertRaises(km.EngineExit) as ctx:
                self.read(text)
            self.assertEqual(ctx.exception.status, 1, text)

    def test_short_lines_and_text(self):
        r = km.DeckReader(b"   7\n")
        self.assertEqual(r.read("(10I2)", [None] * 10), [0, 7] + [0] * 8)
        r = km.DeckReader(b"ab\r\n")
        self.assertEqual(r.read("(5A4)", [4] * 5), [b"ab  "] + [b"    "] * 4)
        with self.assertRaises(km.EngineExit):
            km.DeckReader(b"").read("(10I2)", [None] * 10)
        self.assertEqual(km.split_deck(b"a\r\nb\nc\x1ad\n"), [b"a", b"b", b"c"])


class SinglePrecision(unittest.TestCase):
    def test_fl32(self):
        self.assertEqual(km.fl32(0.1), 0.10000000149011612)
        self.assertEqual(km.fl32(1 + 2 ** -24), 1.0)                 # tie to even
        self.assertEqual(km.fl32(1 + 3 * 2 ** -24), 1 + 2 ** -22)    # tie to even, upwards
        self.assertEqual(km.fl32(2.0 ** -127), 0.0)
        self.assertEqual(km.fl32(-(2.0 ** -126)), -(2.0 ** -126))
        self.assertEqual(km.fl32(3.4028235677973362e38), 3.4028234663852886e38)
        for v in (3.4028235677973366e38, 1e39, float("inf"), float("-inf")):
            with self.assertRaises(km.EngineExit) as ctx:
                km.fl32(v)
            self.assertEqual(ctx.exception.status, 3)


def hand_deck():
    """N = 9, NA = NB = 3, five deck variables, the third constant over 1..6."""
    cols = [
        ["1", "3", "2", "1.5", "2.5", "1", "7", "8", "9"],
        ["0.5", "0", "12346", "-.0012", "2", "4", "0", "0", "0"],
        ["5", "5", "5", "5", "5", "5", "1", "2", "3"],
        ["2", "4", "6", "8", "10", "12", "0", "0", "0"],
        ["1", "2", "3", "4", "5", "7", "1", "1", "1"],
    ]
    names = ["X1", "X2", "X3", "X4", "Y"]
    return make_cases.make_deck("Hand deck", cols, names, 9, 3, 3, 3, [0, 3, 0, 0, 0, 0, 1, 1, 0, 0])


def g125(text):
    return text.rjust(12)


class HandDeckReport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ftn6, cls.ftn3, cls.out, cls.status = km.run_engine(hand_deck())

    def test_parameter_report_listing_and_index_table(self):
        name = lambda s: " " + s.ljust(20)  # noqa: E731
        vals = lambda *f: " " + "".join(g125(x) for x in f)  # noqa: E731
        want = lines(
            "", "", " " * 21 + "Параметры программы kerun2", "",
            " " * 12 + " Программа обрабатывает исходные данные",
            " " * 8 + "Hand deck".ljust(55), "", "",
            " число аргументов" + " " * 16 + "  4",
            " количество точек общее" + " " * 10 + "  9",
            " " * 18 + "обучающих" + " " * 6 + "  3",
            " " * 18 + "проверочных" + " " * 4 + "  3",
            " " * 18 + "экзаменационных" + "  3",
            " длина частного описания" + " " * 11 + "3",
            "", "",
            "", "", " " * 10 + "Исходные данные-массив x",
            "", "",
            name("X1"), vals("1.0000    ", "3.0000    ", "2.0000    ", "1.5000    ", "2.5000    ",
                             "1.0000    ", "7.0000    ", "8.0000    ", "9.0000    "),
            name("X2"), vals(".50000    ", ".00000    ", "12346.    ", "-.12000E-02", "2.0000    ",
                             "4.0000    ", ".00000    ", ".00000    ", ".00000    "),
            name("X3"), vals(*(["5.0000    "] * 6 + ["1.0000    ", "2.0000    ", "3.0000    "])),
            " параметр X  3=const  исключается",
            name("X4"), vals("2.0000    ", "4.0000    ", "6.0000    ", "8.0000    ", "10.000    ",
                             "12.000    ", ".00000    ", ".00000    ", ".00000    "),
            name("Y"), vals("1.0000    ", "2.0000    ", "3.0000    ", "4.0000    ", "5.0000    ",
                            "7.0000    ", "1.0000    ", "1.0000    ", "1.0000    "),
            "", "", " " * 30 + "Индексный массив im", "", "",
            " Разряды     " + "".join("%2d" % k + " " * 8 for k in range(1, 10)) + "10",
            " Процедуры" + " " * 12 + "rangd2" + " " * 5 + "yy1" + " " * 37 + "sel1" + " " * 5
            + "bibxpr" + " " * 4 + "bibrez",
            " Значения    " + " 0        " + " 3        " + " 0        " * 4 + " 1        " * 2
            + " 0        " + " 0",
            "", "", "", "", " " * 21 + "Результат работы нелин.алгор.kerun2", "", "", "",
        )
        self.assertEqual(self.ftn6[:len(want)], want)
        self.rest = self.ftn6[len(want):]

    def test_range_table_point_order_and_records(self):
        head = self.ftn6.index(cp("      X MAX"))
        want = lines(
            " " * 6 + "X MAX" + " " * 12 + "X MIN",
            "      3.00000          1.00000    " + "X1".ljust(20),
            "      12346.0         -.120000E-02" + "X2".ljust(20),
            "      12.0000          2.00000    " + "X4".ljust(20),
            "      7.00000          1.00000    " + "Y".ljust(20),
            "", "",
            " " + "".join("%6d" % p for p in (1, 3, 5, 2, 4, 6, 7, 8, 9)),
            "", "",
        )
        self.assertEqual(self.ftn6[head:head + len(want)], want)
        # s = (max - min)/2 - 1e-15f: 0.999999999999999, 6173.0006, 4.999999999999999, 2.999999999999999
        self.assertEqual(self.ftn3[:4 * 63], lines(
            " 1  3.00000      1.00000      1.00000    " + "X1".ljust(20),
            " 2  12346.0     -.120000E-02  6173.00    " + "X2".ljust(20),
            " 3  12.0000      2.00000      5.00000    " + "X4".ljust(20),
            " 4  7.00000      1.00000      3.00000    " + "Y".ljust(20)))

    def test_end(self):
        self.assertEqual(self.status, 0)
        self.assertEqual(self.out, b"Stop - Program terminated.\r\n")
        self.assertTrue(self.ftn6.endswith(lines("", "  конец селекции по алгор.kerun2", "", "", "")))


class PointOrder(unittest.TestCase):
    """x1 = 0 1 2 3 4, x2 = 0 0 0 0 4 on points 1..5 (T = 5), normalised to
    x1 = 0 .25 .5 .75 1, x2 = 0 0 0 0 1; centre (.5, .2); distances .29,
    .1025, .04, .1025, .89: ranking 5 1 2 4 3 (2 and 4 tie exactly)."""

    def order(self, mode):
        cols = [["0", "1", "2", "3", "4", "9", "8"], ["0", "0", "0", "0", "4", "1", "1"],
                ["1", "2", "1", "3", "1", "2", "2"]]
        deck = make_cases.make_deck("order", cols, ["A", "B", "Y"], 7, 3, 2, 3, [0, mode, 0, 0, 0, 0, 1, 1, 0, 0])
        ftn6 = km.run_engine(deck)[0]
        at = ftn6.index(b"\r\n\r\n     ", ftn6.index(cp("X MIN")) + 1) + 4
        return ftn6[at:ftn6.index(b"\r\n", at)]

    def test_modes(self):
        row = lambda *p: b" " + b"".join(b"%6d" % q for q in p)  # noqa: E731
        self.assertEqual(self.order(2), row(5, 1, 2, 4, 3, 6, 7))
        self.assertEqual(self.order(1), row(5, 2, 3, 1, 4, 6, 7))
        self.assertEqual(self.order(3), row(1, 3, 5, 2, 4, 6, 7))
        self.assertEqual(self.order(0), row(1, 3, 5, 2, 4, 6, 7))


class LeastSquares(unittest.TestCase):
    def design(self, rows):
        """rows: per position the L term values followed by y."""
        n = len(rows[0])
        d = km.table(n, len(rows))
        for q, r in enumerate(rows, 1):
            for l in range(n):
                d[l + 1][q] = r[l]
        return d

    def test_collinear_term_is_dropped(self):
        # term 3 = 2 * term 2, y = 1 + 2*t2 + 3*t3 = 1 + 8*t2
        rows = [[1.0, t, 2 * t, 1 + 8 * t] for t in (0.0, 1.0, 2.0, 3.0)]
        got = km.lsqfit(self.design(rows), 3, 1, 4)
        self.assertEqual(got[1:], [1.0, 8.0, 0.0, 0.0])

    def test_empty_range(self):
        rows = [[1.0, 2.0, 3.0, 4.0]]
        self.assertEqual(km.lsqfit(self.design(rows), 3, 1, 0)[1:], [0.0, 0.0, 1.0, 0.0])

    def test_exact_fit(self):
        # y = 2 - u + 0.5 v on four points with exact binary values
        pts = [(0.0, 0.0), (1.0, 0.0), (0.0, 2.0), (1.0, 1.0)]
        rows = [[1.0, u, v, 2 - u + 0.5 * v] for u, v in pts]
        got = km.lsqfit(self.design(rows), 3, 1, 4)
        self.assertEqual(got[1:], [2.0, -1.0, 0.5, 0.0])

    def test_all_zero_term(self):
        # term 3 is 0 on the range: kept (ratio 1.0), pivot 0 gives row 1.0
        rows = [[1.0, u, 0.0, 1 + u] for u in (0.0, 1.0, 2.0)]
        got = km.lsqfit(self.design(rows), 3, 1, 3)
        self.assertEqual(got[1:], [1.0, 1.0, 1.0, 0.0])


def bare_engine(m, L, im3=0):
    eng = km.Engine(b"")
    eng.mp1, eng.L = m + 1, L
    eng.im = [None] + [0] * 10
    eng.im[3] = im3
    eng.model_store = km.table(m, m, L + 1)
    eng.best_partner = km.table(m, m, fill=0)
    eng.best_crit = km.table(m, m)
    return eng


class Composition(unittest.TestCase):
    def setup(self, im3):
        eng = bare_engine(3, 3, im3)
        ms, bp = eng.model_store, eng.best_partner
        ms[2][1][1:4] = [1.0, 2.0, 3.0]
        bp[2][1] = 2
        ms[1][1][1:4] = [1.0, 1.0, 1.0]
        bp[1][1] = 2
        ms[1][2][1:4] = [2.0, 1.0, 1.0]
        bp[1][2] = 3
        eng.compose_linear(2)
        return bytes(eng.ftn6)

    def test_example(self):
        # A0 = 1 + 2*1 + 3*2 = 9, A1 = 2, A2 = 2 + 3 = 5, A3 = 3; rows 2 and 3
        # of row 2 are all zero: an empty line and " A" each
        got = self.setup(0)
        self.assertEqual(got, lines("", " A 0=  9.00000      A 1=  2.00000      A 2=  5.00000      A 3=  3.00000      A",
                                    "", " A", "", " A"))

    def test_argument_partner_with_nonzero_im3(self):
        # the row-2 partner is argument 2: A2 = 3 directly; row 1 var 2 is not expanded:
        # A0 = 1 + 2*1 = 3, A1 = 2, A2 = 2*1 + 3 = 5
        got = self.setup(1)
        self.assertEqual(got[:60], lines("", " A 0=  3.00000      A 1=  2.00000      A 2=  5.00000      A")[:60])

    def test_one_row_prints_nothing(self):
        eng = bare_engine(3, 3)
        eng.compose_linear(1)
        self.assertEqual(bytes(eng.ftn6), b"")


class BackTransformation(unittest.TestCase):
    def test_linear_row_one(self):
        # rho1 2, mu1 1, rho2 4, mu2 -1, rho_y 10, mu_y 5; a = (0.5, 2, 4), partner 2:
        # y = 10*(0.5 + 2(x1-1)/2 + 4(x2+1)/4) + 5 = 10 + 10 x1 + 10 x2
        eng = bare_engine(2, 3)
        eng.NA, eng.NB = 3, 2
        eng.rho = [None, 2.0, 4.0, 10.0]
        eng.mu = [None, 1.0, -1.0, 5.0]
        eng.model_store[1][1][1:5] = [0.5, 2.0, 4.0, -4.0]
        eng.best_partner[1][1] = 2
        eng.model_store[1][2][1:5] = [0.0, 1.0, 0.0, 4.0]   # passed unchanged
        eng.best_crit[1][1] = 0.5
        eng.best_crit[1][2] = -2.0
        eng.im[9] = 0
        eng.best_var = 1
        eng.bibrez(1)
        self.assertEqual(eng.model_store[1][1][1:4], [10.0, 10.0, 10.0])
        # partner 0: a2 = 1/rho2 = 0.25, a1 = -mu2 * a2 = 0.25, then output units 7.5, 2.5
        self.assertEqual(eng.model_store[1][2][1:3], [7.5, 2.5])
        # error: rho_y * sqrt(|s| / DF) = 10 * sqrt(4/4) = 10 for s = -4 and +4
        self.assertEqual(bytes(eng.ftn3), lines(
            " 1 1 2  10.000      10.000      10.000      .00000      .00000      .00000    ",
            " 1 2 0  7.5000      2.5000      .00000      .00000      .00000      .00000    "))
        self.assertIn(cp("   1   2    10.000        10.000        10.000        .00000        .00000"
                         "        .00000        10.000        .50000    \r\n"), bytes(eng.ftn6))

    def test_cases_reproduce_the_listed_outputs(self):
        """Feeding the deck arguments through the printed descriptions, row by
        row, gives the model outputs that bibxpr lists (every L, im(3))."""
        for name, _, build in make_cases.CASES:
            eng = km.run_model(build()[0])
            if eng.status != 0 or eng.trace["kept_rows"] < 1:
                continue
            R, m, L = eng.trace["kept_rows"], eng.mp1 - 1, eng.L
            deck_x = [None] + [[None] + [eng.x[k][p] * eng.rho[k] + eng.mu[k] for p in range(1, eng.N + 1)]
                               for k in range(1, m + 1)]
            for q in range(1, eng.N + 1):
                p = eng.point_order[q]
                prev = [None] + [deck_x[i][p] for i in range(1, m + 1)]
                for r in range(1, R + 1):
                    cur = [None]
                    for i in range(1, m + 1):
                        a = eng.model_store[r][i]
                        j = eng.best_partner[r][i]
                        u = prev[i]
                        v = 0.0 if j == 0 else (deck_x[j][p] if (r > 1 and eng.im[3]) else prev[j])
                        t = [1.0, u, v, u * v, u * u, v * v]
                        cur.append(sum(a[l] * t[l - 1] for l in range(1, L + 1)))
                    prev = cur
                for i in range(1, m + 1):
                    listed = eng.work_data[i][q] * eng.rho[m + 1] + eng.mu[m + 1]
                    self.assertAlmostEqual(prev[i], listed, delta=1e-7 * (1 + abs(listed)),
                                           msg="%s i=%d q=%d" % (name, i, q))


class StopTest(unittest.TestCase):
    def engine(self, qmax, best_so_far, r=1, m=3):
        eng = bare_engine(m, 3)
        eng.NA, eng.NB, eng.N = 2, 2, 4
        eng.new_vars = km.table(m + 1, 4)
        for i in range(1, m + 1):
            eng.best_crit[r][i] = qmax
        eng.best_so_far = best_so_far
        eng.best_var = 0
        eng.rowstop(r)
        return eng

    def test_margin_is_strict(self):
        # an improvement of exactly 1e-4f stops, the next double above it goes on
        self.assertEqual(self.engine(km.MARGIN, 0.0).go_on, 0.0)
        self.assertEqual(self.engine(km.MARGIN + 2.0 ** -66, 0.0).go_on, 1.0)
        self.assertEqual(self.engine(1e-4, 0.0).go_on, 1.0)   # 1e-4 > 1e-4f
        eng = self.engine(-2.0, -2.0)
        self.assertEqual((eng.go_on, eng.best_var), (0.0, 0))

    def test_row_limit_keeps_the_record(self):
        eng = self.engine(0.9, 0.1, r=3)
        self.assertEqual((eng.go_on, eng.best_so_far, eng.best_var), (0.0, 0.1, 0))

    def test_overflow_scan(self):
        eng = bare_engine(2, 3)
        eng.NA, eng.NB, eng.N = 2, 2, 6
        eng.new_vars = km.table(3, 6)
        eng.best_crit[1][1:3] = [0.5, 0.7]
        eng.best_so_far = -2.0
        eng.new_vars[1][5] = 12000.0          # examination: below 1e7, no stop
        eng.rowstop(1)
        self.assertEqual((eng.go_on, eng.best_var, bytes(eng.ftn6)), (1.0, 2, b""))
        eng.new_vars[2][2] = -12000.0         # training: above 1e4, stop
        eng.best_so_far = -2.0
        eng.rowstop(1)
        self.assertEqual((eng.go_on, bytes(eng.ftn6)), (0.0, lines("ОСТАНОВ ПО ПЕРЕПОЛНЕНИЮ")))


class DeckOutcomes(unittest.TestCase):
    def test_statuses(self):
        want = {"no_model_constant_output": 2, "two_args_one_const": 2, "fatal_overflow_scan": 3,
                "fatal_overflow_constancy": 3, "reject_l2": 1, "reject_im7": 1,
                "line1_missing": 1, "bad_field": 1}
        for name, _, build in make_cases.CASES:
            ftn6, ftn3, out, status = km.run_engine(build()[0])
            self.assertEqual(status, want.get(name, 0), name)
            self.assertEqual(out, b"Stop - Program terminated.\r\n" if status in (0, 2) else b"", name)

    def test_count_rejection_ends_after_the_counts(self):
        ftn6, ftn3, out, status = km.run_engine(make_cases.case_reject_l2()[0])
        self.assertTrue(ftn6.endswith(lines(" длина частного описания" + " " * 11 + "2")))
        self.assertEqual(ftn3, b"")


if __name__ == "__main__":
    unittest.main()
