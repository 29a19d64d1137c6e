#!/bin/sh
# Runs PELIKAN in the current directory in a real 80x25 terminal (tmux),
# with korvet-sim playing the controller on the link COM1, and prints its
# screen where the steps say. The guide's screen captures come from here, so
# they show what PELIKAN really draws.
#
#   pelikan-screen.sh [--sim "OPTIONS"] STEP...
#
#   keys K...    tmux key names, one argument (Down Enter F4 Escape "196")
#   wait REGEX   until the screen shows it (up to 15 s)
#   show         print the screen (trailing blanks and empty last rows cut)
#
# korvet-sim gets the listing and map that PELIKAN.KNF names (SOUSTRUH.LS1,
# SOUSTRUH.MP2) and OPTIONS. Exit code 1 when a wait runs out or the
# programs fail; 77 without tmux.
set -u
command -v tmux >/dev/null 2>&1 || { echo "pelikan-screen: tmux is not installed" >&2; exit 77; }
SIM_OPTIONS=
if [ "${1:-}" = --sim ]; then
  SIM_OPTIONS=$2
  shift 2
fi
HERE=$(pwd)
SOCK=korvet_doc_$$
SIM_PID=
tm() { tmux -L "$SOCK" "$@"; }
cleanup() {
  tm kill-server 2>/dev/null
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null
    wait "$SIM_PID" 2>/dev/null
  fi
  rm -f "$HERE/.pelikan-run"
}
trap cleanup EXIT
fail() {
  echo "pelikan-screen: $*" >&2
  tm capture-pane -p >&2 2>/dev/null
  exit 1
}
wait_for() {
  i=0
  while [ $i -lt 300 ]; do
    [ "$1" = exists ] && [ -e "$2" ] && return 0
    [ "$1" = pane ] && tm capture-pane -p | grep -q -- "$2" && return 0
    sleep 0.05
    i=$((i + 1))
  done
  return 1
}

rm -f "$HERE/COM1"
# The captures' scenarios set the RLO and DR per line, which only the
# scripted walk of the D lines takes; a korvet-sim that runs the program
# itself keeps that walk behind --scripted.
case $(korvet-sim --help) in
  *--scripted*) SIM_OPTIONS="--scripted $SIM_OPTIONS" ;;
esac
# The simulator streams as the controller does (no --polite): PELIKAN drops
# what queued up while it was not listening.
# shellcheck disable=SC2086
korvet-sim --link "$HERE/COM1" --speed 9600 --map SOUSTRUH.MP2 $SIM_OPTIONS SOUSTRUH.LS1 \
  >"$HERE/sim.out" 2>"$HERE/sim.err" &
SIM_PID=$!
wait_for exists "$HERE/COM1" || fail "korvet-sim made no link: $(cat "$HERE/sim.err")"
cat >"$HERE/.pelikan-run" <<EOR
cd "$HERE"
env TERM=xterm-256color LANG=C.UTF-8 KORVET_COM1=COM1 PATH="$PATH" pelikan
EOR
tm -f /dev/null new-session -d -x 80 -y 25 "env -i PATH=/usr/bin:/bin HOME=$HERE sh $HERE/.pelikan-run" ||
  exit 77
tm set-option -g status off

while [ $# -gt 0 ]; do
  case $1 in
    keys)
      # shellcheck disable=SC2086
      tm send-keys $2
      shift 2
      ;;
    wait)
      wait_for pane "$2" || fail "the screen never showed '$2'"
      shift 2
      ;;
    show)
      tm capture-pane -p | sed 's/ *$//' | awk '{ l[NR] = $0 } END { n = NR; while (n > 0 && l[n] == "") n--; for (i = 1; i <= n; i++) print l[i] }'
      shift
      ;;
    *) fail "unknown step '$1'" ;;
  esac
done
