#!/bin/bash
# End-to-end test of tovrin in a real terminal: tmux runs the program in a
# detached 80x25 pane, send-keys types, capture-pane -e reads the screen with
# its colours (decoded by pane_cells into text and PC attributes per row).
#
#   tovrin-e2e.sh SCENARIO TOVRIN PANE_CELLS SCREENS_DIR WORK_ROOT
#
# Each scenario has its own tmux socket and work directory; every wait polls
# with a bound; the tmux server is always killed.  Exit 77 when tmux is
# missing (CTest counts it as skipped).
set -u
scenario=$1
tovrin=$2
pane_cells=$3
screens=$4
work=$5/$scenario

command -v tmux >/dev/null 2>&1 || { echo "tmux not found"; exit 77; }
unset TMUX
export LC_ALL=C.UTF-8

rm -rf "$work"
mkdir -p "$work/dir" "$work/bin"
dir=$work/dir
sock="tovrin-e2e-$scenario-$$"
cat >"$work/tmux.conf" <<'CONF'
set -g status off
set -g escape-time 0
set -g exit-empty on
setw -g alternate-screen off
CONF

tm() { tmux -L "$sock" -f "$work/tmux.conf" "$@"; }
stop_server() { tmux -L "$sock" kill-server >/dev/null 2>&1; true; }
trap stop_server EXIT

fail() {
  echo "FAIL ($scenario): $*"
  if [ -s "$work/got" ]; then echo "--- screen:"; cat "$work/got"; fi
  if [ -e "$work/stderr" ]; then echo "--- stderr:"; cat "$work/stderr"; fi
  exit 1
}

# The fake sc4: records its argument count and arguments in sc4.args of the
# directory it runs in; when sc4.hold exists there, it marks sc4.running and
# waits (at most 20 s) for sc4.release, so that the screen can be read
# while it runs.
cat >"$work/bin/sc4" <<'SC4'
#!/bin/sh
printf '%s\n' "$#" "$@" > sc4.args
if [ -e sc4.hold ]; then
  : > sc4.running
  i=0
  while [ ! -e sc4.release ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done
fi
exit 5
SC4
# A command interpreter that records its arguments and does nothing else.
cat >"$work/bin/interp" <<'INTERP'
#!/bin/sh
printf '%s\n' "$@" > interp.args
exit 7
INTERP
chmod +x "$work/bin/sc4" "$work/bin/interp"

# start [COLUMNS ROWS [ENV...]]: runs tovrin in a new detached session, in
# $dir, standard error to $work/stderr, exit status to $work/status.
start() {
  local x=${1:-80} y=${2:-25}
  shift 2 2>/dev/null
  stop_server
  rm -f "$work/status" "$work/stderr" "$work/got"
  {
    echo "cd '$dir' || exit 1"
    printf 'exec env -u COMSPEC LC_ALL=C.UTF-8 TERM=tmux-256color ESCDELAY=10000 PATH=%q' "$work/bin:$PATH"
    for e in "$@"; do printf ' %q' "$e"; done
    printf ' sh %q\n' "$work/inner.sh"
  } >"$work/run.sh"
  {
    echo "${prefix:-} '$tovrin' 2>'$work/stderr'"
    echo "echo \$? >'$work/status.tmp'; mv '$work/status.tmp' '$work/status'"
  } >"$work/inner.sh"
  tm new-session -d -s t -x "$x" -y "$y" "sh '$work/run.sh'" || fail "tmux did not start"
}

keys() { tm send-keys -t t "$@" || fail "send-keys $*"; }
text() { tm send-keys -t t -l "$1" || fail "send-keys -l $1"; }

# The decoded screen with rows 12..15 from screens/NAME.txt, all other rows
# blank in the terminal's own colours.
expected_screen() {
  local r
  for r in $(seq 0 24); do
    if [ "$r" -ge 12 ] && [ "$r" -le 15 ]; then
      sed -n "$((r - 11))p" "$screens/$1.txt"
    else
      printf '%02d||80:--\n' "$r"
    fi
  done
}

# wait_screen NAME [SECONDS]: polls until the screen is NAME.
wait_screen() {
  local limit=$(( ${2:-10} * 20 )) i=0
  expected_screen "$1" >"$work/want"
  while [ $i -lt $limit ]; do
    tm capture-pane -p -e -N -t t 2>/dev/null | "$pane_cells" >"$work/got"
    cmp -s "$work/got" "$work/want" && return 0
    sleep 0.05
    i=$((i + 1))
  done
  diff "$work/want" "$work/got"
  fail "screen is not $1"
}

# cursor X Y: polls until the cursor of the pane is at column X, row Y.
cursor() {
  local at i=0
  while [ $i -lt 100 ]; do
    at=$(tm display-message -p -t t '#{cursor_x},#{cursor_y}')
    [ "$at" = "$1,$2" ] && return 0
    sleep 0.05
    i=$((i + 1))
  done
  fail "cursor at $at, expected $1,$2"
}

wait_file() {
  local i=0
  while [ $i -lt 200 ]; do
    [ -e "$1" ] && return 0
    sleep 0.05
    i=$((i + 1))
  done
  fail "$1 did not appear"
}

# expect_end STATUS STDERR: the program ended with STATUS and wrote exactly
# STDERR (printf format) to standard error.
expect_end() {
  wait_file "$work/status"
  local got
  got=$(cat "$work/status")
  [ "$got" = "$1" ] || fail "exit status $got, expected $1"
  printf "$2" >"$work/stderr.want"
  cmp -s "$work/stderr" "$work/stderr.want" || fail "standard error differs"
}

# same FILE EXPECTED_PRINTF_FORMAT
same() {
  printf "$2" >"$work/want.bytes"
  cmp "$1" "$work/want.bytes" || { od -c "$1" | head -20; fail "$1 differs"; }
}

absent() { [ ! -e "$1" ] && [ ! -L "$1" ] || fail "$1 exists"; }
present() { [ -e "$1" ] || fail "$1 is missing"; }

# The run batch in both forms, for a work sheet name in printf format.
form_a() { printf '@ECHO OFF%15s\\r\\ndel *.csv%15s\\r\\ncall sc4 %s\\r\\n%24s\\r\\n' '' '' "$1" ''; }
form_b() { printf '@ECHO OFF%15s\\r\\ndel *.csv%15s\\r\\ncopy tovrin.cll %s\\r\\ncall sc4 %s\\r\\n%24s\\r\\n' '' '' "$1" "$1" ''; }

# A sheet template with CR LF, 0x1A and a byte above 0x7F.
template='line 1\r\n\032\377end'

case $scenario in
start_ctrl_z)
  # The window after start; Ctrl-Z on the empty line is rejected; Ctrl-Z as
  # the key after the rejection ends at once with status 0 and no batch.
  start
  wait_screen start
  cursor 32 14
  keys C-z
  wait_screen rejected_empty
  cursor 35 14
  keys C-z
  expect_end 0 ''
  absent "$dir/tovri.bat"
  ;;
rejections)
  start
  wait_screen start
  text abcdefghi; keys Enter
  wait_screen rejected_long
  cursor 6 14
  text x
  wait_screen start
  cursor 32 14
  text tovrinab; keys Enter
  wait_screen rejected_tovrinab
  cursor 5 14
  keys Space
  wait_screen start
  text 'a&b'; keys Enter
  wait_screen rejected_ampersand
  cursor 38 14
  keys BSpace
  wait_screen start
  # ESCDELAY=10000 in the environment: Esc must still answer at once.
  keys Escape
  wait_screen rejected_empty 5
  keys Enter
  wait_screen start
  text 'абвгдежзи'; keys Enter
  wait_screen rejected_long
  keys C-z
  expect_end 0 ''
  absent "$dir/tovri.bat"
  ;;
form_b_no_comspec | form_b_empty_comspec)
  # No COMSPEC, or an empty one, as a shell's "COMSPEC=" leaves it: the
  # launcher carries out the batch itself.  The tag is typed
  # with the editing keys: "xShet_01z", Home, Delete, Right, Right, "e",
  # End, Left, Left, Right, Right, Backspace gives "Sheet_01".
  printf "$template" >"$dir/tovrin.cll"
  for f in a.csv B.CSV c.Csv keep.txt; do echo x >"$dir/$f"; done
  mkdir "$dir/sub.csv"
  : >"$dir/sc4.hold"
  if [ "$scenario" = form_b_empty_comspec ]; then
    start 80 25 "COMSPEC="
  else
    start
  fi
  wait_screen start
  text xShet_01z
  keys Home DC Right Right
  text e
  keys End Left Left Right Right BSpace Enter
  wait_file "$dir/sc4.running"
  # sc4 runs while the entry window stays on the screen, cleared.
  wait_screen cleared
  : >"$dir/sc4.release"
  expect_end 0 ''
  same "$dir/tovri.bat" "$(form_b Sheet_01.cal)"
  same "$dir/Sheet_01.cal" "$template"
  same "$dir/tovrin.cll" "$template"
  same "$dir/sc4.args" '1\nSheet_01.cal\n'
  absent "$dir/a.csv"; absent "$dir/B.CSV"; absent "$dir/c.Csv"
  present "$dir/keep.txt"; present "$dir/sub.csv"
  ;;
form_a_comspec)
  # COMSPEC names the command interpreter: it gets "/C" "tovri" and runs in
  # the launcher's directory; its status 7 is not examined.  The work sheet
  # exists in another letter case; an old TOVRI.BAT is replaced.
  echo sheet >"$dir/SHEET_01.CAL"
  echo x >"$dir/a.csv"
  printf 'old batch, longer than the new one%200s' '' >"$dir/TOVRI.BAT"
  start 80 25 "COMSPEC=$work/bin/interp"
  wait_screen start
  text Sheet_01; keys Enter
  expect_end 0 ''
  same "$dir/TOVRI.BAT" "$(form_a Sheet_01.cal)"
  [ "$(ls "$dir" | grep -ci '^tovri\.bat$')" = 1 ] || fail "more than one batch"
  same "$dir/interp.args" '/C\ntovri\n'
  same "$dir/SHEET_01.CAL" 'sheet\n'
  present "$dir/a.csv"
  absent "$dir/sc4.args"
  ;;
cyrillic_tag)
  # A tag typed in UTF-8 counts in characters (8 letters are accepted) and
  # reaches the batch, the file name and sc4 as CP866 bytes; a character
  # CP866 lacks (the euro sign) is not taken into the line.
  printf "$template" >"$dir/tovrin.cll"
  start
  wait_screen start
  text 'Ив€анов_1'
  wait_screen typed_cyrillic
  cursor 40 14
  keys Enter
  expect_end 0 ''
  w='\210\242\240\255\256\242_1.cal'
  same "$dir/tovri.bat" "$(form_b "$w")"
  same "$dir/$(printf "$w")" "$template"
  same "$dir/sc4.args" "1\\n$w\\n"
  ;;
write_fails)
  # A batch that cannot be written ends the launcher with status 1 and a
  # message naming the file and the cause.
  mkdir "$dir/TOVRI.BAT"
  start
  wait_screen start
  text abc; keys Enter
  expect_end 1 'tovrin: tovri.bat: is a directory\n'
  absent "$dir/abc.cal"
  rmdir "$dir/TOVRI.BAT"
  # The file size limit stops the write after 40 bytes: the old batch stays
  # whole, and no temporary file is left.
  printf 'old batch\r\n' >"$dir/tovri.bat"
  prefix="prlimit --fsize=40"
  start
  wait_screen start
  text Sheet_01; keys Enter
  expect_end 1 'tovrin: tovri.bat: file too large\n'
  same "$dir/tovri.bat" 'old batch\r\n'
  [ -z "$(ls -A "$dir" | grep -v '^tovri\.bat$')" ] || fail "left: $(ls -A "$dir")"
  prefix=
  absent "$dir/sc4.args"
  ;;
planted_links)
  # Links planted in the place of the batch and of the work sheet: the
  # batch replaces its link and leaves the link's target as it was; the
  # copy of the template does not follow the dangling link of the work
  # sheet, says so, and the batch goes on.
  mkdir -p "$work/outside"
  printf 'not a batch\n' >"$work/outside/batch"
  rm -f "$work/outside/sheet"
  ln -s "$work/outside/batch" "$dir/tovri.bat"
  ln -s "$work/outside/sheet" "$dir/abc.cal"
  printf "$template" >"$dir/tovrin.cll"
  start
  wait_screen start
  text abc; keys Enter
  expect_end 0 'tovrin: copy tovrin.cll abc.cal: abc.cal: file exists (abc.cal)\n'
  [ -f "$dir/tovri.bat" ] && [ ! -L "$dir/tovri.bat" ] || fail "tovri.bat is no file"
  same "$dir/tovri.bat" "$(form_b abc.cal)"
  same "$work/outside/batch" 'not a batch\n'
  absent "$work/outside/sheet"
  [ -L "$dir/abc.cal" ] || fail "the link abc.cal is gone"
  same "$dir/sc4.args" '1\nabc.cal\n'
  ;;
small_terminal)
  start 60 20
  expect_end 1 'tovrin: the terminal has 20 rows and 60 columns; the launcher needs at least 25 rows and 80 columns\n'
  absent "$dir/tovri.bat"
  ;;
resize_and_interrupt)
  # A terminal that becomes too small shows a request to enlarge it and
  # takes no keys; back at 80x25 the window returns as it was.  Ctrl-C ends
  # the launcher with status 130 and no batch.
  start
  wait_screen start
  text ab
  tm resize-window -t t -x 70 -y 25
  i=0
  until tm capture-pane -p -t t | head -1 | grep -q '^The terminal is too small: enlarge it to 80 columns and 25 rows\.$'; do
    i=$((i + 1)); [ $i -lt 200 ] || fail "no request to enlarge"; sleep 0.05
  done
  text zz
  sleep 0.2
  tm resize-window -t t -x 80 -y 25
  sleep 0.2
  keys BSpace BSpace
  wait_screen start
  keys C-c
  expect_end 130 ''
  absent "$dir/tovri.bat"
  ;;
*)
  fail "unknown scenario"
  ;;
esac
echo "ok ($scenario)"
