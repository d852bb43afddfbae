#!/usr/bin/env bash
# The report pages of the bundled examples in headless Chromium: a run made
# by gmdh fit (examples/plant.csv), one of 50,000 rows, a run of the original
# programs (examples/reactor through deckbuild and kerun2, no model.json) and
# the same run with ftn6 alone (its numbers as printed).  Screenshots stay in
# the current directory.
#
# usage: report-pages.sh CHROMIUM PYTHON GMDH DECKBUILD KERUN2 SOURCE_DIR
set -euo pipefail
chromium=$1 python=$2 gmdh=$3 deckbuild=$4 kerun2=$5 src=$6
check="$python $src/tests/browser/check_report.py $chromium"
rm -rf plant large large.csv wave wave.csv reactor reactor-ftn6 ./*.png

# Counts the page must show, from model.json.
"$gmdh" fit "$src/examples/plant.csv" --dir plant >/dev/null
read -r points rows final < <("$python" - plant/model.json <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
e = m["errors"]
print(",".join(f"{k}={e[k]['points']}" for k in ("training", "checking", "examination")), len(m["rows"]),
      f"{m['kept_rows']},{m['model_variable']}")
PY
)
"$gmdh" report plant
$check plant/report.html --points "$points" --rows "$rows" --final "$final" --shots plant- --model plant/model.json \
  --equation "yield = " --equation "z1_1 = " --text "The engine's report (ftn6)" \
  --text "Параметры программы kerun2" --text "Final model"

# A run of 50,000 rows: every point plot draws the same 3000 of them and
# says so (the residual plots once drew every point, a page of tens of
# megabytes).
"$python" - large.csv <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write("a,b,c,y\n")
    for k in range(50000):
        a, b, c = k % 97 / 9.7, (k * 37) % 101 / 10.1 - 5, 1 + (k * 11) % 89 / 89
        f.write(f"{a:.3f},{b:.3f},{c:.3f},{1 + 2 * a - 0.5 * a * b + c * c + (k * 13) % 7 / 10:.3f}\n")
PY
"$gmdh" fit large.csv --dir large >/dev/null
"$gmdh" report large
$check large/report.html --drawn 3000,50000 --shots large-

# A monthly series fitted with --lags: the page draws the series and the
# fan of the next period (12 steps by default).
"$python" - wave.csv <<'PY'
import math, sys
with open(sys.argv[1], "w") as f:
    f.write("month,y\n")
    for t in range(120):
        noise = ((t * 37) % 11 - 5) / 10
        f.write(f"{2000 + t // 12}-{t % 12 + 1:02d},{50 + 20 * math.sin(t * math.pi / 6) + noise:.3f}\n")
PY
"$gmdh" fit wave.csv --lags 1-2,12 --dir wave >/dev/null
"$gmdh" report wave
$check wave/report.html --fan 12 --shots wave- --text "The series and its forecast"

mkdir reactor
cp "$src"/examples/reactor/* reactor/
(cd reactor && "$deckbuild" >/dev/null && "$kerun2" >/dev/null)
"$gmdh" report reactor -o reactor.html
$check reactor.html --points training=20,checking=16,examination=12 --final summary --shots reactor- \
  --equation '"YIELD %" = ' --text "rebuilt the model by rerunning the engine"

mkdir reactor-ftn6
cp reactor/ftn6 reactor-ftn6/
"$gmdh" report reactor-ftn6
$check reactor-ftn6/report.html --points training=20,checking=16,examination=12 --rows 4 --final summary \
  --shots reactor-ftn6- --text "neither model.json nor ftn2" --text "ВЫВОД ВСЕХ РЕШЕНИЙ"

# The check itself must catch a broken page: a point removed, a console
# error, a request for a file outside the page and the highlight moved to the
# line below the final model.
"$python" - plant/report.html broken.html <<'PY'
import re, sys
page = open(sys.argv[1], encoding="utf-8").read()
page = re.sub(r'<circle cx="[^"]*" cy="[^"]*" r="5.5"[^>]*class="point"[^>]*><title>[^<]*</title></circle>',
              "", page, count=1)
page = page.replace("</main>", '<img src="missing.png"><script>console.error("broken")</script></main>')
at = page.index('<tr class="final">')
page = page[:at] + "<tr>" + page[at:].replace('<tr class="final">', "", 1).replace("<tr>", '<tr class="final">', 1)
open(sys.argv[2], "w", encoding="utf-8").write(page)
PY
if out=$($check broken.html --points "$points" --rows "$rows" --final "$final" --shots broken- 2>&1); then
  echo "the check passed a broken page" >&2
  exit 1
fi
for want in "points per sample" "console error" "the page requested" "1 scripts in the page" \
  "highlighted lines"; do
  if [[ $out != *"$want"* ]]; then
    echo "the check missed: $want" >&2
    printf '%s\n' "$out" >&2
    exit 1
  fi
done
echo "broken page refused as it should be"
