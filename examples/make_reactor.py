"""Writes the example column files of examples/reactor/.

A simulated batch reactor: 48 runs with six measured settings and the yield
of each run.  The yield follows a second-degree law in the temperature and
the reaction time, with a weaker linear effect of the catalyst load, plus
measurement noise; pressure, stirring speed and feed purity have no effect.
A fixed seed makes the files the same on every run of this script.
"""
import random

random.seed(1987)
N = 48
columns = [
    ("TEMPERATURE C", "deg C", lambda: random.uniform(150.0, 210.0), "%.1f"),
    ("PRESSURE BAR", "bar", lambda: random.uniform(2.0, 6.0), "%.2f"),
    ("CATALYST G", "g", lambda: random.uniform(10.0, 40.0), "%.1f"),
    ("TIME MIN", "min", lambda: random.uniform(30.0, 120.0), "%.0f"),
    ("STIRRING RPM", "rpm", lambda: random.uniform(200.0, 600.0), "%.0f"),
    ("FEED PURITY %", "%", lambda: random.uniform(95.0, 99.9), "%.1f"),
]
values = [[float(fmt % gen()) for _ in range(N)] for _, _, gen, fmt in columns]


def law(t, c, tm):
    return (-160.0 + 1.9 * t - 0.0052 * t * t + 0.35 * tm - 0.0016 * tm * tm
            + 0.12 * c)


yields = []
for p in range(N):
    t, c, tm = values[0][p], values[2][p], values[3][p]
    yields.append(round(law(t, c, tm) + random.gauss(0.0, 0.6), 2))


def write(name, lines):
    with open("reactor/" + name, "wb") as f:
        for line in lines:
            f.write(line.encode("ascii") + b"\r\n")


write("KVN.csV", ["7", str(N), "20", "16", "6",
                  "BATCH REACTOR YIELD, 48 RUNS, SIMULATED"])
for k, (name, unit, _, fmt) in enumerate(columns, start=1):
    write("kv%02d.csv" % k, [name, unit] + [fmt % v for v in values[k - 1]])
write("KVY.csV", ["YIELD %", "%"] + ["%.2f" % y for y in yields])
