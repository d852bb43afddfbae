#!/usr/bin/env python3
"""The README's shell commands (its indented blocks), and the blocks of docs/
marked with a line "<!-- run by docs.commands -->" before them, run as
written each block in a fresh scratch directory holding copies of examples/ and
tools/ and the built programs (build/bin).  A command that cannot run there is named
with its reason; tools/run-example is replaced by its steps.  Afterwards the
files the README says the commands make are there.

usage: commands-test.py SOURCE_DIR BUILD_DIR WORK_DIR
"""
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

src, build, work = (pathlib.Path(a).resolve() for a in sys.argv[1:4])
MARK = "<!-- run by docs.commands -->"

# Commands not run here, and why.  A match of the whole line.
SKIPPED = [
    (r"tools/run-tests", "runs the whole suite, this test among it"),
    (r"cmake -S \. -B build .*", "configures the build tree the test runs on, which stands for it"),
    (r"cmake --build build", "builds the build tree the test runs on, which stands for it"),
    (r"tools/ensure-deps core python-module && .*",
     "installs packages and the module into the system's Python, as root"),
]
# tools/run-example builds the tree, then does this on it.
RUN_EXAMPLE = ("rm -rf build/example-run && mkdir -p build/example-run && "
               "cp examples/reactor/* build/example-run/ && tools/run-model build/example-run")


def blocks(text, marked_only):
    """The indented blocks of a Markdown text (outside fenced blocks), each as
    its lines; with marked_only, only those after the mark."""
    found, block, fenced, marked = [], [], False, not marked_only
    for line in text.splitlines() + [""]:
        if line.startswith("```"):
            fenced = not fenced
        if not fenced and line.startswith("    ") and marked:
            block.append(line[4:])
            continue
        if block:
            found.append(block)
            block = []
            marked = not marked_only
        if line.strip() == MARK:
            marked = True
        elif line.strip() and marked_only:
            marked = False
    return found


readme = (src / "README.md").read_text(encoding="utf-8")
sources = [("README.md", b) for b in blocks(readme, False)]
for doc in sorted((src / "docs").glob("*.md")):
    sources += [(f"docs/{doc.name}", b) for b in blocks(doc.read_text(encoding="utf-8"), True)]
if not any(name == "README.md" for name, _ in sources):
    sys.exit("the README holds no commands")

shutil.rmtree(work, ignore_errors=True)


def scratch(k):
    """A fresh directory for block k, as a clone with a built tree."""
    d = work / str(k)
    (d / "build").mkdir(parents=True)
    (d / "home").mkdir()
    for folder in ("examples", "tools"):
        shutil.copytree(src / folder, d / folder, symlinks=True)
    (d / "build" / "bin").symlink_to(build / "bin")
    return d


env = dict(os.environ, LC_ALL="C.UTF-8")
env.pop("BUILD_DIR", None)

def shell_line(line):
    """The line as it runs here, or None when it is skipped."""
    if line == "tools/run-example":
        print(f"  {line}: its steps on the built tree instead: {RUN_EXAMPLE}")
        return RUN_EXAMPLE
    for pattern, reason in SKIPPED:
        if re.fullmatch(pattern, line):
            print(f"  skipped: {line}\n    ({reason})")
            return None
    # tools/gmdh would build into the scratch copy: the built gmdh instead;
    # the install from the build tree itself.
    line = re.sub(r"(^|(?<=[\s;&|(]))tools/gmdh\b", shlex.quote(str(build / "bin" / "gmdh")), line)
    return line.replace("cmake --install build", "cmake --install " + shlex.quote(str(build)))


ran, dirs = 0, []
for k, (name, block) in enumerate(sources):
    lines = [shell_line(line) for line in block]
    script = "\n".join(line for line in lines if line is not None)
    if not script.strip():
        continue
    d = scratch(k)
    dirs.append(d)
    p = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", script], cwd=d,
                       env=dict(env, HOME=str(d / "home")), capture_output=True, text=True, timeout=180)
    if p.returncode != 0:
        sys.exit(f"{name}: the commands\n" + "\n".join(block) +
                 f"\nfailed (status {p.returncode}):\n{p.stderr[-3000:]}")
    ran += sum(line is not None for line in lines)

# What the README says its commands make.
made = ["build/plant/model.json", "build/plant/report.html", "build/plant-new-predicted.csv",
        "build/plant_model.py", "build/my-run/ftn2", "build/my-run/ftn6", "build/example-run/ftn6",
        "home/.local/bin/kerun2", "home/.local/share/man/man1/gmdh-fit.1",
        "home/.local/share/doc/kerun2_package/README.md"]
missing = [f for f in made if not any((d / f).is_file() for d in dirs)]
if missing:
    sys.exit("the commands ran, but did not make " + ", ".join(missing))
print(f"{ran} commands of the README and docs/ ran as written")
