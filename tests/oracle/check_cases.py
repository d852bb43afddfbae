#!/usr/bin/env python3
"""The committed kerun2 cases are what the reference model makes now.

Runs make_cases.py into a fresh temporary directory and compares it with the
committed cases directory: every generated case must be there with exactly
the same files, byte for byte, and every committed case must be generated,
unless its name ends in "_by_hand" (worked out by hand, not by the model).

usage: check_cases.py CASES_DIR
"""

import filecmp
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def files_under(top):
    out = set()
    for root, _, names in os.walk(top):
        for n in names:
            out.add(os.path.relpath(os.path.join(root, n), top))
    return out


def main():
    committed = os.path.abspath(sys.argv[1])
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(HERE, "make_cases.py"), tmp], check=True,
                       stdout=subprocess.DEVNULL)
        generated = sorted(os.listdir(tmp))
        for case in generated:
            want, have = os.path.join(tmp, case), os.path.join(committed, case)
            if not os.path.isdir(have):
                problems.append("%s: generated but not committed" % case)
                continue
            a, b = files_under(want), files_under(have)
            for f in sorted(a - b):
                problems.append("%s/%s: generated but not committed" % (case, f))
            for f in sorted(b - a):
                problems.append("%s/%s: committed but not generated" % (case, f))
            for f in sorted(a & b):
                if not filecmp.cmp(os.path.join(want, f), os.path.join(have, f), shallow=False):
                    problems.append("%s/%s: differs from what the model makes" % (case, f))
        for case in sorted(os.listdir(committed)):
            if case not in generated and not case.endswith("_by_hand"):
                problems.append("%s: committed but not generated (and not named _by_hand)" % case)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print("regenerate with: tests/oracle/make_cases.py", file=sys.stderr)
        return 1
    print("%d generated cases as committed" % len(generated))
    return 0


if __name__ == "__main__":
    sys.exit(main())
