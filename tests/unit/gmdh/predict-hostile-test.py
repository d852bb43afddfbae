#!/usr/bin/env python3
"""gmdh predict and its neighbours under hostile use: --strict on endless
input under a memory limit, names with control characters on a terminal,
"-o -", a blank-separated table read back by R and pandas, and the range
warnings of fit naming only the columns the model uses.

usage: predict-hostile-test.py GMDH EXAMPLES_DIR CASES_DIR WORK_DIR
Environment: GMDH_RSCRIPT (Rscript, when installed), GMDH_PANDAS_PYTHON (a
python3 that imports pandas, when there is one).
"""

import csv
import io
import json
import os
import pathlib
import pty
import resource
import select
import shutil
import signal
import subprocess
import sys
import termios
import time
import unittest
import run_model

GMDH = EXAMPLES = CASES = WORK = None
ENV = dict(os.environ, LC_ALL="C.UTF-8")


def run(*args, cwd=None, env=None, stdin=subprocess.DEVNULL):
    p = subprocess.run([GMDH, *args], cwd=cwd, capture_output=True, env=env or ENV, stdin=stdin,
                       timeout=120)
    return p.returncode, p.stdout, p.stderr


def under_address_sanitizer():
    return b"__asan_init" in pathlib.Path(GMDH).read_bytes()


def control_bytes(data, allowed=b"\n"):
    """The C0 control bytes and DEL in `data`, but those allowed."""
    return sorted({b for b in data if (b < 0x20 or b == 0x7F) and b not in allowed})


def fit_plant(work):
    run_dir = work / "plant"
    status, _, err = run("fit", str(pathlib.Path(EXAMPLES) / "plant.csv"), "--dir", str(run_dir))
    assert status == 0, err
    return run_dir


def fitted_rows_text():
    """plant.csv's rows of training and checking points, without row names:
    none of them lies outside the fitted range."""
    lines = (pathlib.Path(EXAMPLES) / "plant.csv").read_text(encoding="utf-8").splitlines()
    return lines[0].split(",", 1)[1], [ln.split(",", 1)[1] for ln in lines[1:]]


class StrictSpool(unittest.TestCase):
    """--strict holds the rows in a file, never in memory: 5 million rows
    (some 400 MB of output) under a 256 MiB address space limit, to standard
    output and to a file; nothing is left behind, whatever the end."""

    BLOCK_COPIES = 100  # of the 23 fitted rows
    BLOCKS = 2200  # 5,060,000 rows, 420 MB of output

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(WORK) / "strict"
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.work.mkdir(parents=True)
        cls.run_dir = fit_plant(cls.work)
        model = run_model.load(cls.run_dir)
        head, rows = fitted_rows_text()
        fitted = {r for r, s in zip(model["table"]["point_rows"], model["sample"]) if s != "examination"}
        cls.head = head
        cls.rows = [r for k, r in enumerate(rows) if k + 2 in fitted]
        assert len(cls.rows) == 23
        cls.block = ("\n".join(cls.rows) + "\n").encode() * cls.BLOCK_COPIES
        cls.block_rows = len(cls.rows) * cls.BLOCK_COPIES
        # The prediction of one block, as predict writes it without --strict.
        p = subprocess.run([GMDH, "predict", str(cls.run_dir), "-"], input=(head + "\n").encode() + cls.block,
                           capture_output=True, env=ENV, timeout=60)
        assert p.returncode == 0, p.stderr
        cls.out_head, _, cls.out_block = p.stdout.partition(b"\n")
        cls.out_head += b"\n"

    def setUp(self):
        self.tmp = self.work / ("tmp-" + self._testMethodName)
        shutil.rmtree(self.tmp, ignore_errors=True)
        self.tmp.mkdir()
        self.out_dir = self.work / ("out-" + self._testMethodName)
        shutil.rmtree(self.out_dir, ignore_errors=True)
        self.out_dir.mkdir()

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)
        shutil.rmtree(self.out_dir, ignore_errors=True)

    def start(self, *extra, limit=True, file_limit=None):
        def limits():
            if limit and not under_address_sanitizer():
                resource.setrlimit(resource.RLIMIT_AS, (256 << 20, 256 << 20))
            if file_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))
        env = dict(ENV, TMPDIR=str(self.tmp))
        return subprocess.Popen([GMDH, "predict", str(self.run_dir), "-", "--strict", *extra],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=env, preexec_fn=limits)

    def feed(self, p, blocks, tail=b"", endless=False):
        """Writes the header, `blocks` blocks and `tail`, then, with
        `endless`, blocks until predict stops reading (or as many again),
        while reading its output; returns the output, error and status."""
        try:
            return self.feed_all(p, blocks, tail, endless)
        finally:
            if p.poll() is None:
                p.kill()
            p.wait()
            for f in (p.stdin, p.stdout, p.stderr):
                if f is not None:
                    f.close()

    def feed_all(self, p, blocks, tail, endless):
        pending = (self.head + "\n").encode()
        sent = 0
        out, err = [], []
        os.set_blocking(p.stdin.fileno(), False)
        streams = {p.stdout.fileno(): out, p.stderr.fileno(): err}
        deadline = time.monotonic() + 120
        while streams:
            self.assertLess(time.monotonic(), deadline, "predict did not end")
            if not pending and p.stdin is not None:
                if sent < blocks or (endless and tail is None and sent < 2 * blocks):
                    pending = self.block
                    sent += 1
                elif tail is not None:
                    pending, tail = tail, None
                else:
                    p.stdin.close()
                    p.stdin = None
            writers = [p.stdin] if p.stdin is not None and pending else []
            ready, writable, _ = select.select(list(streams), writers, [], 1.0)
            if writable:
                try:
                    n = os.write(p.stdin.fileno(), pending)
                    pending = pending[n:]
                except BrokenPipeError:
                    p.stdin.close()
                    p.stdin = None
            for fd in ready:
                data = os.read(fd, 1 << 20)
                if data:
                    streams[fd].append(data)
                else:
                    del streams[fd]
        return b"".join(out), b"".join(err).decode("utf-8", "replace"), p.wait(timeout=60)

    def assert_nothing_left(self, *kept):
        self.assertEqual(sorted(os.listdir(self.tmp)), [])
        self.assertEqual(sorted(os.listdir(self.out_dir)), sorted(kept))

    def test_to_standard_output_the_rows_come_whole_at_the_end(self):
        out, err, status = self.feed(self.start(), self.BLOCKS)
        self.assertEqual(status, 0, err)
        self.assertEqual(len(out), len(self.out_head) + self.BLOCKS * len(self.out_block), err)
        self.assertTrue(out.startswith(self.out_head + self.out_block))
        self.assertTrue(out.endswith(self.out_block))
        self.assertIn(f"gmdh: 0 of {self.BLOCKS * self.block_rows} points outside the fitted range\n", err)
        self.assert_nothing_left()

    def test_into_a_file_the_rows_go_beside_it(self):
        target = self.out_dir / "p.csv"
        out, err, status = self.feed(self.start("-o", str(target)), self.BLOCKS)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, b"")
        self.assertEqual(target.stat().st_size, len(self.out_head) + self.BLOCKS * len(self.out_block))
        with open(target, "rb") as f:
            self.assertEqual(f.read(len(self.out_head) + len(self.out_block)), self.out_head + self.out_block)
        self.assertIn(f"gmdh: written {target}\n", err)
        self.assert_nothing_left("p.csv")

    def test_endless_input_with_a_bad_row_writes_nothing(self):
        bad = self.rows[0].split(",")
        bad[0] = "hot"
        row = 1 + self.BLOCKS * self.block_rows + 1
        for extra, kept in (((), []), (("-o", str(self.out_dir / "p.csv")), [])):
            with self.subTest(extra=extra):
                out, err, status = self.feed(self.start(*extra), self.BLOCKS, (",".join(bad) + "\n").encode(),
                                             endless=True)
                self.assertEqual(status, 1, err)
                self.assertEqual(out, b"")
                self.assertEqual(err.splitlines()[-1],
                                 f'gmdh: standard input row {row}, column "temp": "hot" is not a number')
                self.assert_nothing_left(*kept)

    def test_every_row_outside_lists_a_few_and_writes_nothing(self):
        # Every row two ranges above in temp: the message lists eight rows
        # and how many more, and holds no more in memory than that; from the
        # first point outside no row is kept, in memory or in a file (no file
        # may grow past 1 MiB).
        temps = [float(r.split(",")[0]) for r in self.rows]
        high = repr(max(temps) + 2 * (max(temps) - min(temps)))
        far = "\n".join(high + "," + r.split(",", 1)[1] for r in self.rows) + "\n"
        count = self.BLOCKS * self.block_rows
        saved = self.block
        type(self).block = far.encode() * self.BLOCK_COPIES
        try:
            for extra in ((), ("-o", str(self.out_dir / "p.csv"))):
                with self.subTest(extra=extra):
                    out, err, status = self.feed(self.start(*extra, file_limit=1 << 20), self.BLOCKS)
                    self.assertEqual(status, 1, err)
                    self.assertEqual(out, b"")
                    last = err.splitlines()[-1]
                    self.assertTrue(last.startswith(f"gmdh: standard input: {count} points lie outside the fitted "
                                                    "range: row 2 (\"temp\" 200% above); row 3 (\"temp\" 200% above); "),
                                    last)
                    self.assertTrue(last.endswith("; row 9 (\"temp\" 200% above); "
                                                  f"... ({count - 8} more); nothing written (--strict)"), last)
                    self.assertEqual(last.count("; row "), 7)
                    self.assert_nothing_left()
        finally:
            type(self).block = saved

    def test_an_interrupt_leaves_nothing(self):
        for extra in ((), ("-o", str(self.out_dir / "p.csv"))):
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(extra=extra, sig=sig):
                    p = self.start(*extra, limit=False)
                    p.stdin.write((self.head + "\n").encode())
                    for _ in range(50):
                        p.stdin.write(self.block)
                    p.stdin.flush()
                    time.sleep(0.3)
                    p.send_signal(sig)
                    # The input stays open until the process has ended, so
                    # that it cannot finish its work while the signal is
                    # being taken.
                    status = p.wait(timeout=60)
                    try:
                        p.stdin.close()
                    except BrokenPipeError:
                        pass
                    out = p.stdout.read()
                    p.stderr.read()
                    p.stdout.close()
                    p.stderr.close()
                    self.assertEqual(status, -sig)
                    self.assertEqual(out, b"")
                    self.assert_nothing_left()


def terminal_run(args, cwd=None):
    """Runs gmdh with standard output a pseudo-terminal (no output
    processing, so its bytes are the program's) and standard error a pipe."""
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    p = subprocess.Popen([GMDH, *args], stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE, cwd=cwd,
                         env=ENV)
    os.close(slave)
    out = []
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.5)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: the terminal's last writer is gone
                break
            if not data:
                break
            out.append(data)
        elif p.poll() is not None:
            break
    err = p.stderr.read()
    p.stderr.close()
    os.close(master)
    return p.wait(timeout=60), b"".join(out), err


class ControlCharacters(unittest.TestCase):
    """Names of an old-style run (ftn6 and ftn3 edited by hand) and of a
    table holding ESC, CR and VT: shown as \\xHH on standard error always,
    and on standard output when it is a terminal; files and pipes keep the
    bytes."""

    NAME = b"X\x1b[31m5\r\x0bQ"
    SHOWN = b"X\\x1B[31m5\\x0D\\x0BQ"

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(WORK) / "control"
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.records = cls.work / "records"
        cls.records.mkdir(parents=True)
        case = pathlib.Path(CASES) / "l3_im3_compose" / "expected"
        for name in ("ftn6", "ftn3"):
            data = (case / name).read_bytes()
            assert b"X5" + b" " * 18 in data
            (cls.records / name).write_bytes(data.replace(b"X5" + b" " * 18, cls.NAME.ljust(20)))

    def test_equation_on_a_terminal_and_in_a_pipe(self):
        status, out, err = terminal_run(["equation", str(self.records), "--from-records"])
        self.assertEqual(status, 0, err)
        self.assertIn(b'*"' + self.SHOWN + b'"', out)
        self.assertEqual(control_bytes(out), [])
        self.assertEqual(control_bytes(err), [])
        # Into a pipe the bytes stand as the run holds them.
        status, out, err = run("equation", str(self.records), "--from-records")
        self.assertEqual(status, 0, err)
        self.assertIn(b'*"' + self.NAME + b'"', out)

    def test_the_no_column_message(self):
        table = self.work / "t.csv"
        table.write_bytes(b"X3,X4\n1,2\n")
        status, out, err = run("predict", str(self.records), str(table), "--from-records")
        self.assertEqual(status, 1)
        self.assertEqual(out, b"")
        self.assertEqual(control_bytes(err), [])
        self.assertEqual(err.splitlines()[-1],
                         b"gmdh: " + str(table).encode() + b' row 1: no column "' + self.SHOWN +
                         b'"; the model uses the columns X3, X4, ' + self.SHOWN)

    def test_a_fit_summary_on_a_terminal_and_its_files(self):
        # A table and a run directory whose names hold ESC, CR and VT.
        rows = [[str(k), str((k * 7) % 11), str((k * 5) % 13), str(3 * k + (k * 7) % 11 - 2 * ((k * 5) % 13))]
                for k in range(1, 31)]
        table = self.work / "t\x1b[2J\r\x0b\x9b1m.csv"  # \x9b: the C1 CSI, in UTF-8
        table.write_text("a,b,c,y\n" + "".join(",".join(r) + "\n" for r in rows))
        run_dir = self.work / "run\x1b]0;x\x07"
        status, out, err = terminal_run(["fit", str(table), "--dir", str(run_dir)])
        self.assertEqual(status, 0, err)
        self.assertEqual(control_bytes(out), [])
        self.assertEqual(control_bytes(err), [])
        self.assertIn(b"t\\x1B[2J\\x0D\\x0B\\xC2\\x9B1m.csv", out)
        self.assertNotIn(b"\xc2\x9b", out)
        self.assertIn(b"run\\x1B]0;x\\x07/", out)
        model = run_model.load(run_dir)
        self.assertEqual(model["table"]["file"], str(table))
        # A name with a control character is refused, the message escaped.
        bad = self.work / "bad.csv"
        bad.write_bytes(b'"a\x1b[2J",b,y\n' + table.read_bytes().split(b"\n", 1)[1])
        status, out, err = run("fit", str(bad), "--dir", str(self.work / "r1"))
        self.assertEqual(status, 1)
        self.assertEqual(control_bytes(err), [])
        self.assertIn(b'"a\\x1B[2J"', err)
        # A table that does not exist: the message names it, escaped.
        status, out, err = run("fit", str(self.work / "no\x1bsuch.csv"), "--dir", str(self.work / "r2"))
        self.assertEqual(status, 1)
        self.assertEqual(control_bytes(err), [])
        self.assertIn(b"no\\x1Bsuch.csv", err)
        # A usage fault quoting an argument.
        status, out, err = run("predict", str(run_dir), str(table), "--bogus\x1b[5m")
        self.assertEqual(status, 1)
        self.assertEqual(control_bytes(err), [])
        self.assertIn(b"\\x1B[5m", err)


class DashOut(unittest.TestCase):
    def test_dash_is_standard_output(self):
        work = pathlib.Path(WORK) / "dash"
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir(parents=True)
        run_dir = fit_plant(work)
        table = pathlib.Path(EXAMPLES) / "plant.csv"
        status, want, want_err = run("predict", str(run_dir), str(table))
        self.assertEqual(status, 0, want_err)
        for extra in ((), ("--strict",)):
            if extra:  # every row inside: the fitted ones
                head, rows = fitted_rows_text()
                model = run_model.load(run_dir)
                fitted = {r for r, s in zip(model["table"]["point_rows"], model["sample"]) if s != "examination"}
                table = work / "fitted.csv"
                table.write_text(head + "\n" + "".join(r + "\n" for k, r in enumerate(rows) if k + 2 in fitted))
                status, want, want_err = run("predict", str(run_dir), str(table))
                self.assertEqual(status, 0, want_err)
            status, out, err = run("predict", str(run_dir), str(table), "-o", "-", *extra, cwd=work)
            self.assertEqual(status, 0, err)
            self.assertEqual(out, want)
            self.assertEqual(err, want_err)
            self.assertFalse((work / "-").exists())
        # A device named by -o cannot be replaced at the end: with --strict
        # it gets the rows only once all are inside.
        status, out, err = run("predict", str(run_dir), str(table), "-o", "/dev/stdout", "--strict")
        self.assertEqual(status, 0, err)
        self.assertEqual(out, want)
        lines = table.read_text().splitlines()
        far = work / "far.csv"  # some 400 kB of rows inside, then one far outside
        far.write_text("\n".join([lines[0]] + lines[1:] * 200 + ["1e6," + lines[1].split(",", 1)[1]]) + "\n")
        status, out, err = run("predict", str(run_dir), str(far), "-o", "/dev/stdout", "--strict")
        self.assertEqual(status, 1)
        self.assertEqual(out, b"")
        self.assertIn(b"nothing written (--strict)", err)


def write_r_table(path, names, rows):
    """As R's write.table writes a data frame: blanks between fields, names
    and text quoted, the row names first (the header has no field for
    them), NA for a missing number."""
    lines = [" ".join('"%s"' % n for n in names)]
    for k, r in enumerate(rows):
        lines.append(" ".join(['"%d"' % (k + 1)] + r))
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")


class BlankSeparated(unittest.TestCase):
    """R's default write.table file: the empty fields of the prediction are
    written so that read.table and pandas read the columns back."""

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(WORK) / "blank"
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.work.mkdir(parents=True)
        with open(pathlib.Path(EXAMPLES) / "plant.csv", encoding="utf-8") as f:
            src = list(csv.reader(f))
        names = ["note"] + src[0][1:]
        rows = []
        for k, r in enumerate(src[1:]):
            note = '""' if k % 3 == 0 else '"a b"' if k % 3 == 1 else '"x"'
            rows.append([note] + r[1:])
        # Row 20 ("19"), whose yield is NA, gets the arguments of row 2 ("1"):
        # its model value is row 2's.
        assert rows[18][-1] == "NA"
        rows[18] = [rows[18][0]] + rows[0][1:-1] + ["NA"]
        cls.names, cls.rows = names, rows
        cls.table = cls.work / "plant.txt"
        write_r_table(cls.table, names, rows)
        # The note, a text column, is no argument of the fit.
        status, _, err = run("fit", str(cls.table), "--dir", str(cls.work / "run"), "--arguments",
                             ",".join(names[1:-1]))
        assert status == 0, err
        cls.model = run_model.load(cls.work / "run")
        # A few rows: row 2 and 3 (fitted points), row 8 (water NA), row 20.
        cls.few = cls.work / "few.txt"
        write_r_table(cls.few, names, [rows[0], rows[1], rows[6], rows[18]])
        cls.out = cls.work / "out.txt"
        status, _, err = run("predict", str(cls.work / "run"), str(cls.few), "-o", str(cls.out))
        assert status == 0, err

    def model_value(self, row):
        return dict(zip(self.model["table"]["point_rows"], self.model["model_values"]))[row]

    def test_the_output_as_worked_out(self):
        fitted = dict(zip(self.model["table"]["point_rows"], self.model["sample"]))
        self.assertNotEqual(fitted[2], "examination")
        self.assertNotEqual(fitted[3], "examination")
        m2, m3 = self.model_value(2), self.model_value(3)
        want = ('"" note temp time catalyst flow water yield "yield (model)" "yield residual" '
                '"outside fitted range" "not predicted"\n'
                f'1 "" 157.1 75 25.4 12720 0.00121 30.59 {m2!r} {30.59 - m2!r} "" ""\n'
                f'2 "a b" 183.4 101 26.4 12461.1 0.00254 36.55 {m3!r} {36.55 - m3!r} "" ""\n'
                '3 "" 184.6 32 31.3 11727.1 NA 26.22 NA NA "" "missing value in water"\n'
                f'4 "" 157.1 75 25.4 12720 0.00121 NA {m2!r} NA "" ""\n')
        self.assertEqual(self.out.read_text(encoding="utf-8"), want)
        # A bare empty field (two blanks) in a row that needs no quotes is
        # quoted too.
        bare = self.work / "bare.txt"
        bare.write_text(self.few.read_text(encoding="utf-8").splitlines()[0] + "\n"
                        '"1"  157.1 75 25.4 12720 0.00121 30.59\n'
                        '"2" a 157.1 75 25.4 12720  30.59\n', encoding="utf-8")
        status, out, err = run("predict", str(self.work / "run"), str(bare))
        self.assertEqual(status, 0, err)
        self.assertEqual(out.decode().splitlines()[1:],
                         [f'1 "" 157.1 75 25.4 12720 0.00121 30.59 {m2!r} {30.59 - m2!r} "" ""',
                          '2 a 157.1 75 25.4 12720 "" 30.59 "" "" "" "missing value in water"'])

    def test_r_reads_it_back(self):
        rscript = os.environ.get("GMDH_RSCRIPT")
        if not rscript:
            self.skipTest("Rscript is not installed (tier r-export-tests: r-base-core)")
        script = ('d <- read.table(commandArgs(TRUE)[1], header = TRUE); '
                  'cat(dim(d), "\\n"); cat(which(is.na(d[[9]])), "\\n"); cat(which(is.na(d[[10]])), "\\n"); '
                  'cat(d[[12]], sep = "|"); cat("\\n"); cat(d[[2]], sep = "|"); cat("\\n")')
        p = subprocess.run([rscript, "-e", script, str(self.out)], capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.splitlines(),
                         ["4 12 ", "3 ", "3 4 ", "||missing value in water|", "|a b||"])

    def test_pandas_reads_it_back(self):
        python = os.environ.get("GMDH_PANDAS_PYTHON")
        if not python:
            self.skipTest("pandas is not installed (tier pandas-tests: python3-pandas)")
        script = ("import sys, pandas\n"
                  "d = pandas.read_csv(sys.argv[1], sep=r'\\s+')\n"
                  "print(d.shape)\n"
                  "print(list(d.columns))\n"
                  "print([list(d[c].isna()) for c in ('yield (model)', 'yield residual', 'not predicted')])\n"
                  "print(list(d['water']))\n")
        p = subprocess.run([python, "-c", script, str(self.out)], capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        lines = p.stdout.splitlines()
        self.assertEqual(lines[0], "(4, 12)")
        self.assertEqual(lines[1], str(["Unnamed: 0", "note"] + self.names[1:] +
                                       ["yield (model)", "yield residual", "outside fitted range", "not predicted"]))
        self.assertEqual(lines[2], str([[False, False, True, False], [False, False, True, True],
                                        [True, True, False, True]]))
        self.assertEqual(lines[3], str([0.00121, 0.00254, float("nan"), 0.00121]))

    def test_other_separators_keep_empty_fields_bare(self):
        table = self.work / "few.csv"
        with open(table, "w", newline="") as f:
            w = csv.writer(f, lineterminator="\n")
            w.writerow(self.names)
            for r in (self.rows[0], self.rows[6]):
                w.writerow([c.strip('"') for c in r])
        status, out, err = run("predict", str(self.work / "run"), str(table))
        self.assertEqual(status, 0, err)
        self.assertTrue(out.decode().endswith(",184.6,32,31.3,11727.1,NA,26.22,,,,missing value in water\n"), out)


def fit_summary(table, *extra, work):
    status, out, err = run("fit", str(table), "--dir", str(work / "run"), "--force", *extra)
    assert status == 0, err
    status, eq, err = run("equation", str(work / "run"))
    assert status == 0, err
    return out.decode(), eq.decode()


class RangeWarnings(unittest.TestCase):
    """The examination points outside the fitted range, in fit's summary,
    count only the columns the final model uses; a point on a bound is
    inside."""

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(WORK) / "ranges"
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.work.mkdir(parents=True)

    def table(self, name, rows):
        path = self.work / name
        with open(path, "w", newline="") as f:
            w = csv.writer(f, lineterminator="\n")
            w.writerow(["year", "a", "b", "y"])
            w.writerows(rows)
        return path

    def rows(self, n=40):
        # y a function of a and b only; year counts on, so that the last rows
        # (the examination rows with --holdout last) are above its range.
        out = []
        for k in range(n):
            a = (k * 7) % 10 + 1
            b = (k * 3) % 8 + 1
            out.append([2000 + k, a, b, round(2 * a + 3 * b + 0.5 * a * b + 0.01 * ((k * 5) % 7), 4)])
        return out

    def test_an_unused_column_is_not_named_a_used_one_is(self):
        rows = self.rows()
        summary, eq = fit_summary(self.table("t.csv", rows), "--holdout", "last", work=self.work)
        self.assertNotIn("year", eq)  # the model does not use year
        self.assertIn("*a", eq)
        self.assertNotIn("outside the range", summary)
        # a above its range in the last row.
        rows[-1][1] = 30
        summary, eq = fit_summary(self.table("t2.csv", rows), "--holdout", "last", work=self.work)
        self.assertNotIn("year", eq)
        self.assertIn("Warning: 1 of ", summary)
        self.assertIn("outside the range of the training and checking points: row 41; at most ", summary)
        self.assertIn('("a" above)', summary)
        self.assertNotIn('"year" above', summary)
        # predict on the same table: the last row's a is outside, year in
        # the examination rows is not counted.
        status, out, err = run("predict", str(self.work / "run"), str(self.work / "t2.csv"))
        self.assertEqual(status, 0, err)
        head, *body = list(csv.reader(io.StringIO(out.decode())))
        flags = [r[head.index("outside fitted range")] for r in body]
        self.assertEqual([f.split(" ")[0] for f in flags], [""] * 39 + ['"a"'])
        self.assertIn(b"gmdh: 1 of 40 points outside the fitted range: row 41\n", err)

    def test_a_point_on_the_bounds_is_inside(self):
        rows = self.rows()
        summary, eq = fit_summary(self.table("t.csv", rows), "--holdout", "last", work=self.work)
        model = run_model.load(self.work / "run")
        fitted = [r for r, s in zip(model["table"]["point_rows"], model["sample"]) if s != "examination"]
        exam = [r for r, s in zip(model["table"]["point_rows"], model["sample"]) if s == "examination"]
        self.assertGreaterEqual(len(exam), 2)
        a = [rows[r - 2][1] for r in fitted]
        b = [rows[r - 2][2] for r in fitted]
        rows[exam[0] - 2][1], rows[exam[0] - 2][2] = max(a), max(b)
        rows[exam[1] - 2][1], rows[exam[1] - 2][2] = min(a), min(b)
        for r in exam[2:]:
            rows[r - 2][1], rows[r - 2][2] = a[0], b[0]
        summary, eq = fit_summary(self.table("bounds.csv", rows), "--holdout", "last", work=self.work)
        self.assertIn("*a", eq)
        self.assertIn("*b", eq)
        self.assertNotIn("outside the range", summary)


if __name__ == "__main__":
    GMDH, EXAMPLES, CASES, WORK = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
