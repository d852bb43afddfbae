#!/usr/bin/env python3
"""Opens a report page from its file in headless Chromium and checks what the
browser rendered: the plotted points per sample (each drawn with a non-empty
box inside its plot), the criterion plot's rows, the equations, no console
message of level error or warning, no exception and no request for anything
but the page itself.  Writes screenshot.png (1200 x 2400 window, as a person
sees the top of the page) and page.png (the whole page) into the current
directory.

usage: check_report.py CHROMIUM PAGE.html [--points training=8,checking=8,examination=4]
                       [--rows N] [--equation TEXT]... [--text TEXT]... [--no-plots]
                       [--final ROW,VARIABLE | --final summary]
                       [--shots PREFIX]   (PREFIXscreenshot.png, PREFIXpage.png)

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
  const lines = [...document.querySelectorAll('table.models tbody tr')];
  const colour = tr => getComputedStyle(tr.cells[0]).backgroundColor;
  const plain = lines.filter(tr => !tr.classList.contains('final')).map(colour);
  out.highlighted = lines.filter(tr => colour(tr) !== (plain[0] || ''))
                         .map(tr => [...tr.cells].slice(0, 2).map(c => c.textContent));
  out.plain_colours = [...new Set(plain)].length;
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
        shot = pipe.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True},
                         session=session)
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("chromium")
    ap.add_argument("page")
    ap.add_argument("--points", default="")
    ap.add_argument("--rows", type=int)
    ap.add_argument("--equation", action="append", default=[])
    ap.add_argument("--text", action="append", default=[])
    ap.add_argument("--no-plots", action="store_true")
    ap.add_argument("--final")
    ap.add_argument("--shots", default="")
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
