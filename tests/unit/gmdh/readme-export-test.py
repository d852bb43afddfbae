#!/usr/bin/env python3
"""The examples of gmdh export in docs/workbench.md run as written: the
commands of the section "Taking the model elsewhere" (its indented blocks) in a scratch
directory holding the examples and a fitted build/plant, their standard
output compared with the section's output blocks.

usage: readme-export-test.py GMDH SOURCE_DIR WORK_DIR
"""
import os
import pathlib
import shlex
import shutil
import subprocess
import sys

gmdh, src, work = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
readme = (src / "docs" / "workbench.md").read_text(encoding="utf-8")
start = readme.index("### Taking the model elsewhere")
end = readme.index("\n### ", start + 1)
commands, shown, fenced = [], [], False
for line in readme[start:end].splitlines():
    if line.startswith("```"):
        fenced = not fenced
    elif fenced:
        shown.append(line)
    elif line.startswith("    "):
        commands.append(line[4:])
if not commands or not shown:
    sys.exit("the section holds no commands or no output")
script = "set -e\n" + "\n".join(commands).replace("tools/gmdh", shlex.quote(gmdh)) + "\n"

shutil.rmtree(work, ignore_errors=True)
(work / "build").mkdir(parents=True)
(work / "examples").symlink_to(src / "examples")
env = dict(os.environ, LC_ALL="C.UTF-8")
subprocess.run([gmdh, "fit", "examples/plant.csv", "--dir", "build/plant"], cwd=work, env=env, check=True,
               capture_output=True)
p = subprocess.run(["bash", "-c", script], cwd=work, env=env, capture_output=True, text=True)
if p.returncode != 0:
    sys.exit(f"the commands of docs/workbench.md failed ({p.returncode}):\n{script}\n{p.stderr}")
if p.stdout.splitlines() != shown:
    sys.exit("docs/workbench.md shows:\n" + "\n".join(shown) + "\nthe commands print:\n" + p.stdout)
print(f"{len(commands)} lines of docs/workbench.md run as written; their output is the one shown")
