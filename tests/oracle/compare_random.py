#!/usr/bin/env python3
"""Runs kerun2 and the reference model on seeded random decks and compares
the whole ftn6, ftn3, standard output and exit status of each.

Usage: compare_random.py KERUN2 [SEED] [COUNT] [--large]

The decks vary every option the engine reads: m, N, NA, NB, L, the rangd2
mode, im(3), the criterion, im(8), im(9), constant columns and coarse data
with ties.  With --large the decks have 300 to 2000 points, beyond the
package's tables, and the model runs with the deck fields' limits: KERUN2 is
then an engine built with those limits (a command line, split at blanks),
which leaves the values out of the data listing, and lists them when given
the further argument "list-data", as every other deck is run.  A
mismatching deck is kept in the work directory for study.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kerun2_model import FIELD_LIMITS, FIXED_LIMITS, run_engine  # noqa: E402
import make_cases as mc  # noqa: E402


def random_deck(rnd, t, large=False):
    m = rnd.randint(2, 7)
    n = rnd.randint(300, 2000) if large else rnd.randint(4, 40)
    na = rnd.randint(1, n - 1)
    nb = rnd.randint(1, n - na)
    l = rnd.randint(3, 6)
    im = [rnd.randint(0, 2), rnd.choice([0, 1, 2, 3, 5]), rnd.choice([0, 0, 1, 2]),
          0, 0, 0, rnd.randint(1, 8), rnd.choice([0, 1, 2, 3, 4, 7]),
          rnd.choice([-1, 0, 1, 2, 5]), 0]
    coef = [rnd.uniform(-2, 2) for _ in range(4)]

    def law(*a):
        return (coef[0] + coef[1] * a[0] + coef[2] * a[1 % m] * a[0]
                + 0.1 * coef[3] * a[2 % m] * a[2 % m])

    cols, _ = mc.gen_cols(rnd.randint(0, 10**6), n, m, law,
                          rnd.choice([0.01, 0.5, 3.0]),
                          lo=rnd.choice([0.0, -5.0, 100.0]),
                          hi=rnd.choice([1.0, 10.0, 200.0]))
    kind = rnd.random()
    if kind < 0.1:
        k = rnd.randrange(m)
        cols[k] = [cols[k][0]] * n
    elif kind > 0.9:
        cols = [[str(int(float(v))) for v in c] for c in cols]
    return mc.make_deck("random %d" % t, cols, mc.xnames(m), n, na, nb, l, im)


def main():
    large = "--large" in sys.argv
    args = [a for a in sys.argv[1:] if a != "--large"]
    kerun2 = args[0].split()
    seed = int(args[1]) if len(args) > 1 else 1
    count = int(args[2]) if len(args) > 2 else 40
    limits = FIELD_LIMITS if large else FIXED_LIMITS
    rnd = random.Random(seed)
    work = tempfile.mkdtemp(prefix="kerun2-random-")
    bad = 0
    for t in range(count):
        deck = random_deck(rnd, t, large)
        # Beyond the tables: every other deck with the values listed.
        list_data = large and t % 2 == 1
        ftn6, ftn3, stdout, status = run_engine(
            deck, limits=limits, leave_out_data=large and not list_data)
        run = os.path.join(work, "run")
        shutil.rmtree(run, ignore_errors=True)
        os.makedirs(run)
        with open(os.path.join(run, "ftn2"), "wb") as f:
            f.write(deck)
        command = kerun2 + (["list-data"] if list_data else [])
        p = subprocess.run(command, cwd=run, capture_output=True, stdin=subprocess.DEVNULL)

        def read(name):
            path = os.path.join(run, name)
            return open(path, "rb").read() if os.path.exists(path) else None

        if (p.returncode, p.stdout, read("ftn6"), read("ftn3")) != (status, stdout, ftn6, ftn3):
            bad += 1
            keep = os.path.join(work, "mismatch-%d.ftn2" % t)
            shutil.copy(os.path.join(run, "ftn2"), keep)
            print("deck %d differs (status %d, model %d): %s" % (t, p.returncode, status, keep))
    if bad == 0:
        shutil.rmtree(work)
    print("%d passed, %d failed" % (count - bad, bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
