"""Writes examples/plant.csv and examples/plant-semicolon.csv.

A simulated pilot plant: 30 runs with five settings and the yield of each
run, exported as R's write.csv(plant) writes a data frame: a first column of
quoted row names with an empty header, quoted column names, NA for the two
values the log book lost.  The yield follows a second-degree law in the
temperature and the residence time plus noise; the feed flow (in litres per
hour, values near 12000) and the trace of water (near 0.002) have no effect.
plant-semicolon.csv holds the same table as a spreadsheet with a decimal
comma exports it: semicolons, no row names, a UTF-8 byte order mark.
A fixed seed makes the files the same on every run of this script.
"""
import random

random.seed(2026)
N = 30
names = ["temp", "time", "catalyst", "flow", "water", "yield"]
rows = []
for p in range(N):
    t = round(random.uniform(150.0, 210.0), 1)
    tm = round(random.uniform(30.0, 120.0))
    c = round(random.uniform(10.0, 40.0), 1)
    f = round(random.uniform(11000.0, 13000.0), 1)
    w = round(random.uniform(0.0010, 0.0030), 5)
    y = (-160.0 + 1.9 * t - 0.0052 * t * t + 0.35 * tm - 0.0016 * tm * tm
         + 0.12 * c + random.gauss(0.0, 0.6))
    rows.append([t, tm, c, f, w, round(y, 2)])
rows[6][4] = None   # spreadsheet row 8
rows[18][5] = None  # spreadsheet row 20


def text(v, comma=False):
    if v is None:
        return "NA"
    s = "%.10g" % v
    return s.replace(".", ",") if comma else s


with open("plant.csv", "w", newline="") as f:
    f.write(",".join(['""'] + ['"%s"' % n for n in names]) + "\n")
    for p, r in enumerate(rows, start=1):
        f.write(",".join(['"%d"' % p] + [text(v) for v in r]) + "\n")

with open("plant-semicolon.csv", "w", newline="", encoding="utf-8-sig") as f:
    f.write(";".join(names) + "\r\n")
    for r in rows:
        f.write(";".join(text(v, True) if v is not None else "" for v in r) + "\r\n")
