#!/usr/bin/env python3
"""Opens a report page from its file in headless Chromium and checks what the
browser rendered: the plotted points per sample (each drawn with a non-empty
box inside its plot), the criterion plot's rows, the equations, no console
message of level error or warning, no exception and no request for anything
but the page itself.  Writes screenshot.png (1200 x 2400 window, as a person
sees the top of the page) and page.png (the whole page, or its first screen
when it is too tall for one image) into the current directory.

usage: check_report.py CHROMIUM PAGE.html [--points training=8,checking=8,examination=4]
                       [--rows N] [--drawn N,ALL] [--equation TEXT]... [--text TEXT]... [--no-plots]
                       [--final ROW,VARIABLE | --final summary]
                       [--shots PREFIX]   (PREFIXscreenshot.png, PREFIXpage.png)

--drawn: the fit plot and both residual plots each draw N points of ALL,
and say so under the plot.

--final: the table of models highlights exactly one line, drawn in another
colour than the others, and it is that row and variable (or the ones the
page's summary names as the final model).
"""

import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "unit" / "gmdh"))
import run_model  # noqa: E402  (model.json with its points file)

TIMEOUT = 60


def chromium_flags(profile):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile]
    # Chromium's sandbox refuses to start as root; anyone else keeps it.
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    return flags


class Pipe:
    """The DevTools protocol over --remote-debugging-pipe: JSON messages ended
    by a NUL byte, written to the browser's fd 3 and read from its fd 4."""

    def __init__(self, chromium, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        os.set_inheritable(to_browser_r, True)
        os.set_inheritable(from_browser_w, True)

        def fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            [chromium] + chromium_flags(profile) + ["--remote-debugging-pipe", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, preexec_fn=fds,
            # 3 and 4 are kept open past the child's closing of inherited fds.
            pass_fds=(3, 4, to_browser_r, from_browser_w))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.to_browser, json.dumps(msg).encode() + b"\0")
        return self.next_id

    def read(self, deadline):
        while b"\0" not in self.buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("no answer from chromium")
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise EOFError("chromium closed the pipe")
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(raw)

    def call(self, method, params=None, session=None):
        want = self.send(method, params, session)
        deadline = time.monotonic() + TIMEOUT
        while True:
            msg = self.read(deadline)
            if msg.get("id") == want:
                if "error" in msg:
                    raise RuntimeError(f"{method}: {msg['error']}")
                return msg.get("result", {})
            self.events.append(msg)

    def wait_event(self, method, deadline):
        for i, e in enumerate(self.events):
            if e.get("method") == method:
                return self.events.pop(i)
        while True:
            msg = self.read(deadline)
            if msg.get("method") == method:
                return msg
            self.events.append(msg)

    def close(self):
        try:
            self.send("Browser.close")
            self.proc.wait(timeout=20)
        except Exception:
            self.proc.kill()
            self.proc.wait()


# Runs in the page: what was rendered, measured by the browser's layout.
PROBE = r"""
(() => {
  const inside = (el, frame) => {
    const b = el.getBoundingClientRect(), f = frame.getBoundingClientRect();
    return b.width > 0 && b.height > 0 && b.left >= f.left - 1 && b.right <= f.right + 1 &&
           b.top >= f.top - 1 && b.bottom <= f.bottom + 1;
  };
  const out = {points: {}, bad_points: 0, rows: 0, bad_rows: 0, titles_missing: 0};
  const scatter = document.querySelector('svg.scatter');
  out.scatter = !!scatter;
  if (scatter) {
    for (const p of scatter.querySelectorAll('.point')) {
      const s = p.getAttribute('data-sample');
      out.points[s] = (out.points[s] || 0) + 1;
      if (!inside(p, scatter)) out.bad_points++;
      if (!p.querySelector('title') || !p.querySelector('title').textContent) out.titles_missing++;
    }
  }
  const crit = document.querySelector('svg.criterion');
  out.criterion = !!crit;
  if (crit) {
    for (const p of crit.querySelectorAll('.point')) {
      out.rows++;
      if (!inside(p, crit)) out.bad_rows++;
    }
  }
  out.equations = [...document.querySelectorAll('#equations li')].map(e => e.textContent);
  // The analysis parts: the residual plots, the tree, the arguments, the baselines.
  out.residuals = [...document.querySelectorAll('svg.residuals')].map(plot => {
    const r = {cls: plot.getAttribute('class'), points: {}, bad: 0, rings: 0, bad_rings: 0};
    for (const p of plot.querySelectorAll('.point')) {
      const s = p.getAttribute('data-sample');
      r.points[s] = (r.points[s] || 0) + 1;
      if (!inside(p, plot)) r.bad++;
    }
    for (const c of plot.querySelectorAll('.outside-ring')) {
      r.rings++;
      if (!inside(c, plot)) r.bad_rings++;
    }
    return r;
  });
  // The notes under the point plots, the fit plot's first.
  out.notes = [...document.querySelectorAll('svg.scatter, svg.residuals')].map(plot => {
    const n = plot.querySelector('text.note');
    return n ? n.textContent : '';
  });
  const outside = scatter ? [...scatter.querySelectorAll('.point.outside')] : [];
  out.outside_points = outside.map(p => ({sample: p.getAttribute('data-sample'),
                                          title: p.querySelector('title').textContent}));
  out.scatter_rings = scatter ? scatter.querySelectorAll('.outside-ring').length : 0;
  const tree = document.querySelector('svg.tree');
  out.tree = tree ? [...tree.querySelectorAll('.node')].map(n => ({
    layer: +n.getAttribute('data-layer'), final: n.classList.contains('final'),
    label: n.querySelector('text').textContent, inside: inside(n, tree)})) : null;
  out.tree_edges = tree ? tree.querySelectorAll('.edges line').length : 0;
  const li = sel => { const e = document.querySelector(sel); return e ? e.textContent : null; };
  out.used = li('#arguments li.used');
  out.unused = li('#arguments li.unused');
  out.baseline = [...document.querySelectorAll('table.baseline tbody tr')].map(
    r => [...r.querySelectorAll('td')].map(td => td.textContent));
  out.verdict = li('p.verdict');
  const lines = [...document.querySelectorAll('table.models tbody tr')];
  const colour = tr => getComputedStyle(tr.cells[0]).backgroundColor;
  const plain = lines.filter(tr => !tr.classList.contains('final')).map(colour);
  out.highlighted = lines.filter(tr => colour(tr) !== (plain[0] || ''))
                         .map(tr => [...tr.cells].slice(0, 2).map(c => c.textContent));
  out.plain_colours = [...new Set(plain)].length;
  // A series' plot: the fan's two bands inside the plot, the forecast's
  // points, the measured line.
  const series = document.querySelector('svg.series');
  out.series = series ? {
    bands: [...series.querySelectorAll('polygon.fan95, polygon.fan80')].map(b => inside(b, series)),
    nested: (() => {
      const w = series.querySelector('polygon.fan95'), n = series.querySelector('polygon.fan80');
      if (!w || !n) return false;
      const a = w.getBoundingClientRect(), b = n.getBoundingClientRect();
      return b.top >= a.top - 0.5 && b.bottom <= a.bottom + 0.5 && b.height < a.height;
    })(),
    forecast: (series.querySelector('polyline.forecast')?.getAttribute('points') || '').trim()
                .split(/\s+/).filter(Boolean).length,
    measured: inside(series.querySelector('polyline.measured'), series),
  } : null;
  out.text = document.body.innerText;
  out.charset = document.characterSet;
  out.width = document.documentElement.scrollWidth;
  out.scripts = document.scripts.length;
  return JSON.stringify(out);
})()
"""


def probe(chromium, url, profile, shots):
    pipe = Pipe(chromium, profile)
    try:
        target = pipe.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = pipe.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Runtime", "Log", "Network", "Page"):
            pipe.call(domain + ".enable", session=session)
        pipe.call("Emulation.setDeviceMetricsOverride",
                  {"width": 1200, "height": 2400, "deviceScaleFactor": 1, "mobile": False},
                  session=session)
        pipe.events.clear()
        pipe.call("Page.navigate", {"url": url}, session=session)
        pipe.wait_event("Page.loadEventFired", time.monotonic() + TIMEOUT)
        result = pipe.call("Runtime.evaluate", {"expression": PROBE, "returnByValue": True},
                           session=session)
        state = json.loads(result["result"]["value"])
        try:
            shot = pipe.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True},
                             session=session)
        except RuntimeError as e:
            # A page too tall for one image (a long ftn6): its first screen.
            if "too large" not in str(e):
                raise
            shot = pipe.call("Page.captureScreenshot", {"format": "png"}, session=session)
        import base64
        pathlib.Path(shots + "page.png").write_bytes(base64.b64decode(shot["data"]))
        # Messages that arrived while the page loaded and was probed.
        problems = []
        for e in pipe.events:
            m, p = e.get("method"), e.get("params", {})
            if m == "Runtime.exceptionThrown":
                problems.append("exception: " + json.dumps(p.get("exceptionDetails", {}))[:300])
            elif m == "Runtime.consoleAPICalled" and p.get("type") in ("error", "warning", "assert"):
                problems.append("console " + p["type"] + ": " + json.dumps(p.get("args"))[:300])
            elif m == "Log.entryAdded" and p["entry"].get("level") in ("error", "warning"):
                problems.append("log " + p["entry"]["level"] + ": " + p["entry"].get("text", ""))
            elif m == "Network.requestWillBeSent":
                req = p["request"]["url"]
                if req != url and not req.startswith("data:"):
                    problems.append("the page requested " + req)
            elif m == "Network.loadingFailed":
                problems.append("a load failed: " + p.get("errorText", ""))
        return state, problems
    finally:
        pipe.close()


def screenshot(chromium, url, profile, shots):
    subprocess.run([chromium] + chromium_flags(profile) +
                   ["--hide-scrollbars", "--screenshot=" + os.path.abspath(shots + "screenshot.png"),
                    "--window-size=1200,2400", url],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=TIMEOUT, check=True)


def check_analysis(state, args):
    """The residual plots, the tree, the arguments used and the baselines."""
    failures = []
    kinds = sorted(r["cls"] for r in state["residuals"])
    if kinds != ["plot residuals by-model", "plot residuals by-row"]:
        failures.append(f"residual plots {kinds}")
    for r in state["residuals"]:
        if r["points"] != state["points"]:
            failures.append(f"{r['cls']}: points {r['points']}, the fit plot has {state['points']}")
        if r["bad"] or r["bad_rings"]:
            failures.append(f"{r['cls']}: {r['bad']} points and {r['bad_rings']} rings outside the plot")
        if r["rings"] != len(state["outside_points"]):
            failures.append(f"{r['cls']}: {r['rings']} rings for {len(state['outside_points'])} points outside")
    if state["scatter_rings"] != len(state["outside_points"]):
        failures.append(f"{state['scatter_rings']} rings in the fit plot for {len(state['outside_points'])} points")
    for p in state["outside_points"]:
        if p["sample"] != "examination" or "outside the fitted range: " not in p["title"]:
            failures.append(f"a point marked outside: {p}")
    tree = state["tree"]
    if not tree:
        failures.append("no tree of the final model")
    else:
        if sum(n["final"] for n in tree) != 1 or not max(tree, key=lambda n: n["layer"])["final"]:
            failures.append("the tree's final node is not the one of the last row")
        if not all(n["inside"] for n in tree):
            failures.append("a tree node outside its drawing")
        if state["tree_edges"] < len(tree) - 1:
            failures.append(f"{state['tree_edges']} edges for {len(tree)} nodes")
        columns = [n["label"] for n in tree if n["layer"] == 0]
        used = (state["used"] or "").removeprefix("Used: ").split(", ")
        if columns != used:
            failures.append(f"the tree's columns {columns}, the list of used arguments {used}")
        for layer in range(1, max(n["layer"] for n in tree) + 1):
            if not any(n["layer"] == layer for n in tree):
                failures.append(f"no node of row {layer} in the tree")
    if not state["unused"]:
        failures.append("no list of the arguments not used")
    if len(state["baseline"]) < 2:
        failures.append(f"baseline table {state['baseline']}")
    if args.model:
        failures += check_baseline(state, args.model)
        failures += check_outside(state, args.model, used)
    return failures


def check_outside(state, model_file, used):
    """The examination points outside the fitted range of a used argument,
    from model.json: their number and the names in their titles."""
    m = run_model.load(pathlib.Path(model_file).parent)
    cols = m["deck_columns"]
    want = []
    for p, s in enumerate(m["sample"]):
        if s != "examination":
            continue
        names = []
        for c in cols[:-1]:
            if c["kept_index"] > 0 and c["name"] in used:
                g = m["ranges"][c["kept_index"] - 1]
                v = c["values"][p]
                if v < g["minimum"] or v > g["maximum"]:
                    names.append('"' + c["name"] + ('" below' if v < g["minimum"] else '" above'))
        if names:
            want.append("outside the fitted range: " + ", ".join(names))
    got = sorted(p["title"][p["title"].index("outside the fitted range: "):] for p in state["outside_points"])
    if got != sorted(want):
        return [f"points outside the fitted range {got}, expected {sorted(want)}"]
    if not want:
        return ["no examination point outside the fitted range on this page: the check sees nothing"]
    return []


def recompute_baseline(model_file):
    """The baselines from model.json, the linear fit solved exactly in
    rational numbers: rows (model, mean, linear) of RMSE and R² per sample."""
    from fractions import Fraction
    m = run_model.load(pathlib.Path(model_file).parent)
    cols = m["deck_columns"]
    user = lambda c: [v * 10.0 ** c["scale"] for v in c["values"]]
    y = user(cols[-1])
    model = [v * 10.0 ** cols[-1]["scale"] for v in m["model_values"]]
    xs = [user(c) for c in cols[:-1] if c["kept_index"] > 0]
    sample = m["sample"]
    fit = [i for i, s in enumerate(sample) if s != "examination"]
    mean = sum(Fraction(y[i]) for i in fit) / len(fit)
    # Normal equations A'A c = A'y on the training and checking points.
    rows = [[Fraction(1)] + [Fraction(x[i]) for x in xs] for i in fit]
    k = len(rows[0])
    a = [[sum(r[p] * r[q] for r in rows) for q in range(k)] + [sum(r[p] * Fraction(y[i]) for r, i in zip(rows, fit))]
         for p in range(k)]
    for c in range(k):
        piv = next(r for r in range(c, k) if a[r][c] != 0)
        a[c], a[piv] = a[piv], a[c]
        for r in range(k):
            if r != c and a[r][c] != 0:
                f = a[r][c] / a[c][c]
                a[r] = [u - f * v for u, v in zip(a[r], a[c])]
    coef = [a[c][k] / a[c][c] for c in range(k)]
    linear = [float(coef[0] + sum(cf * Fraction(x[i]) for cf, x in zip(coef[1:], xs))) for i in range(len(y))]

    def figures(pred):
        rmse, r2 = [], []
        for s in ("training", "checking", "examination"):
            idx = [i for i in range(len(y)) if sample[i] == s]
            ss = sum((y[i] - pred[i]) ** 2 for i in idx)
            mu = sum(y[i] for i in idx) / len(idx)
            tot = sum((y[i] - mu) ** 2 for i in idx)
            rmse.append((ss / len(idx)) ** 0.5)
            r2.append(1 - ss / tot)
        return rmse + r2
    return [figures(model), figures([float(mean)] * len(y)), figures(linear)]


def check_baseline(state, model_file):
    failures = []
    want = recompute_baseline(model_file)
    got = state["baseline"]
    if len(got) != 3:
        return [f"baseline table with {len(got)} rows, expected 3"]
    for name, row_want, row_got in zip(("model", "mean", "linear fit"), want, got):
        for k, (w, g) in enumerate(zip(row_want, row_got[1:])):
            if not abs(float(g) - w) <= 6e-4 * abs(w) + 1e-12:
                failures.append(f"baseline {name} column {k + 1}: page {g}, recomputed {w:.6g}")
    exam_rmse = [r[2] for r in want]
    beaten = min(exam_rmse[1:]) < exam_rmse[0]
    if beaten != bool(state["verdict"]):
        failures.append(f"the verdict {state['verdict']!r} for examination RMSE {exam_rmse}")
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("chromium")
    ap.add_argument("page")
    ap.add_argument("--points", default="")
    ap.add_argument("--rows", type=int)
    ap.add_argument("--drawn", help="N,ALL: each point plot draws N of ALL points and says so")
    ap.add_argument("--equation", action="append", default=[])
    ap.add_argument("--text", action="append", default=[])
    ap.add_argument("--no-plots", action="store_true")
    ap.add_argument("--final")
    ap.add_argument("--shots", default="")
    ap.add_argument("--fan", type=int, help="a series page: the fan of this many steps drawn")
    ap.add_argument("--model", help="model.json of the run: the baselines are recomputed from it")
    args = ap.parse_args()

    url = pathlib.Path(args.page).resolve().as_uri()
    failures = []
    profile = tempfile.mkdtemp(prefix="report-browser-")
    try:
        state, problems = probe(args.chromium, url, profile, args.shots)
        shutil.rmtree(profile, ignore_errors=True)
        profile = tempfile.mkdtemp(prefix="report-browser-")
        screenshot(args.chromium, url, profile, args.shots)
    finally:
        shutil.rmtree(profile, ignore_errors=True)

    failures += problems
    if state["charset"] != "UTF-8":
        failures.append("character set " + state["charset"])
    if state["scripts"]:
        failures.append(f"{state['scripts']} scripts in the page")
    if args.no_plots:
        if state["scatter"] or state["criterion"]:
            failures.append("plots on a page that has no model")
    else:
        if not state["scatter"]:
            failures.append("no scatter plot")
        if not state["criterion"]:
            failures.append("no criterion plot")
    if args.points:
        want = {k: int(v) for k, v in (kv.split("=") for kv in args.points.split(","))}
        got = {k: state["points"].get(k, 0) for k in set(want) | set(state["points"])}
        if got != want:
            failures.append(f"points per sample {got}, expected {want}")
    if args.drawn:
        n, total = args.drawn.split(",")
        note = f"{n} of the {total} points drawn (a fixed random choice)"
        drawn = [sum(state["points"].values())] + [sum(r["points"].values()) for r in state["residuals"]]
        if drawn != [int(n)] * 3 or state["notes"] != [note] * 3:
            failures.append(f"points drawn {drawn}, notes {state['notes']}; expected {n} in each and {note!r}")
    if state["bad_points"]:
        failures.append(f"{state['bad_points']} points empty or outside their plot")
    if state["titles_missing"]:
        failures.append(f"{state['titles_missing']} points without a title")
    if args.rows is not None and state["rows"] != args.rows:
        failures.append(f"{state['rows']} criterion rows drawn, expected {args.rows}")
    if state["bad_rows"]:
        failures.append(f"{state['bad_rows']} criterion points empty or outside their plot")
    for eq in args.equation:
        if not any(eq in e for e in state["equations"]):
            failures.append(f"equation {eq!r} not among {state['equations']}")
    for t in args.text:
        if t not in state["text"]:
            failures.append(f"text {t!r} not on the page")
    if not args.no_plots and state["equations"]:  # a page with the model rebuilt
        failures += check_analysis(state, args)
    if args.final:
        import re
        if args.final == "summary":
            said = re.search(r"Final model\s*variable (\d+) of row (\d+)", state["text"])
            want = [said.group(2), said.group(1)] if said else None
        else:
            want = args.final.split(",")
        if want is None:
            failures.append("the summary names no final model")
        elif state["highlighted"] != [want] or state["plain_colours"] != 1:
            failures.append(f"highlighted lines (row, variable) {state['highlighted']}, expected [{want}]")
    if args.fan is not None:
        sr = state["series"]
        if not sr:
            failures.append("no series plot")
        elif sr["bands"] != [True, True] or not sr["nested"] or sr["forecast"] != args.fan \
                or not sr["measured"]:
            failures.append(f"the series plot {sr}: expected two nested bands inside it and "
                            f"a forecast of {args.fan} points")
    if state["width"] > 1200:
        failures.append(f"the page is {state['width']} px wide in a 1200 px window")
    if not os.path.getsize(args.shots + "screenshot.png"):
        failures.append("empty screenshot")

    print(f"{args.page}: points {state['points']}, criterion rows {state['rows']}, "
          f"{len(state['equations'])} equations; screenshots in {os.getcwd()}")
    for f in failures:
        print("FAIL: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
