#!/bin/sh
# How fresh what PELIKAN shows is, against korvet-sim streaming at 9600 bit/s
# as the controller does: PELIKAN in tmux at 80x25, directly on the
# pseudo-terminal and through SERLINK's resident copy. For F4, F8 and F5
# after IDLE seconds in the menus and in tracing: the time from the key to
# the status line showing the new stop line, fresh. For the variable display:
# the time from the Enter that writes STAV to its value shown, which bounds
# the age of the value on the screen.
#
#   bench/pelikan_freshness.sh [build-dir] [--long]
#
# The idle times are 0 and 10 s; --long adds 60 s (about 13 minutes more).
# Fails when a step takes longer than 1.0 s, or a value longer than the
# slowest poll period (tracing's 300 ms) and two frame times.
set -u
BUILD=build
LONG=
for a in "$@"; do
  case $a in
    --long) LONG=1 ;;
    *) BUILD=$a ;;
  esac
done
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$BUILD" && pwd)
PELIKAN=$BUILD/debugger/pelikan
SIM=$BUILD/sim/korvet-sim
SERLINK=$BUILD/serial/serlink
PROJECT=$HERE/debugger/tests/testdata/startup/soustruh
for b in "$PELIKAN" "$SIM" "$SERLINK"; do
  [ -x "$b" ] || { echo "pelikan_freshness: $b is missing (build first)"; exit 1; }
done
command -v tmux >/dev/null 2>&1 || { echo "pelikan_freshness: tmux is missing"; exit 1; }
IDLES="0 10"
[ -n "$LONG" ] && IDLES="0 10 60"
STEP_TARGET_MS=1000
# A status frame is 12 bytes of 10 bits at 9600 bit/s.
FRAME_MS=13
VALUE_TARGET_MS=$((300 + 2 * FRAME_MS))

T=$(mktemp -d)
SOCK=korvet_fresh_$$
LOG=$T/sim.log
. "$HERE/debugger/tests/tmux_lib.sh"
SIM_PID=
trap cleanup EXIT
die() {
  echo "pelikan_freshness: $*"
  tm capture-pane -p 2>/dev/null
  exit 1
}
now_ms() { date +%s%3N; }
# Milliseconds from now until the pane shows the regex (-1 after 15 s).
time_until() {
  t0=$(now_ms)
  if wait_for pane "$1"; then echo $(($(now_ms) - t0)); else echo -1; fi
}
fresh() { echo "Stav inter STOP $1 *\$"; }

for f in PELIKAN.KNF SOUSTRUH.LS1 SOUSTRUH.MP2 SOUSTRUH; do cp "$PROJECT/$f" "$T/"; done
cat >"$T/scenario" <<EOS
line 196 rlo 0 dr 7
line 197 rlo 1 dr 8
line 210 rlo 0 dr 9
byte STAV 00
EOS
# The scenario sets the RLO per line, which only the scripted walk takes.
"$SIM" --scripted --link "$T/com1" --speed 9600 --scenario "$T/scenario" --map "$T/SOUSTRUH.MP2" \
  --log "$LOG" "$T/SOUSTRUH.LS1" >"$T/sim.out" 2>"$T/sim.err" &
SIM_PID=$!
wait_for exists "$T/com1" || die "korvet-sim made no pseudo-terminal"

RESULTS=$T/results
FAILED=0
record() {  # connection place idle what ms target
  printf '%-8s %-8s %4s s  %-8s %6s ms  %5s ms\n' "$1" "$2" "$3" "$4" "$5" "$6" >>"$RESULTS"
  if [ "$5" -lt 0 ] || [ "$5" -gt "$6" ]; then FAILED=1; fi
}

start_pelikan() {  # environment
  tm kill-server 2>/dev/null
  printf 'cd "%s"\nenv TERM=xterm-256color LANG=C.UTF-8 %s "%s"\n' "$T" "$1" "$PELIKAN" >"$T/run"
  # A server just killed may still be going away: try again.
  n=0
  until tm -f /dev/null new-session -d -x 80 -y 25 "env -i PATH=/usr/bin:/bin HOME=$T sh" 2>/dev/null; do
    n=$((n + 1))
    [ $n -lt 20 ] || die "tmux did not start"
    sleep 0.1
  done
  tm set-option -g status off
  tm send-keys "sh $T/run" Enter
  wait_for pane "KONEC PROGRAMU" || die "no main menu"
  tm send-keys Down Down Down Enter
  wait_for pane "^Registry: RLO = " || die "no tracing"
}
# The engineer's pause: in the menus (out of tracing and back) or in tracing.
idle() {  # place seconds
  if [ "$1" = menus ]; then
    tm send-keys Enter
    wait_for pane "KONEC PROGRAMU" || die "no menu"
    sleep "$2"
    tm send-keys Down Down Down Enter
    wait_for pane "^Registry: RLO = " || die "no tracing again"
  else
    sleep "$2"
  fi
}
cursor_to() {
  tm send-keys F2
  wait_for pane "Cis. radku" || die "no line dialog"
  tm send-keys "$1" Enter
  wait_for gone "Cis. radku" || die "the line dialog stayed"
}

measure() {  # connection environment
  start_pelikan "$2"
  for idle_s in $IDLES; do
    for place in menus tracing; do
      # The program runs free; F4 on 196 stops it there, F8 goes to 197,
      # F5 on 210 runs on to 210 (JL1 VYPNOUT at 197 with RLO 1).
      tm send-keys F7
      wait_for pane "Stav inter EXEC *\$" || die "the program does not run after F7"
      idle "$place" "$idle_s"
      cursor_to 196
      tm send-keys F4
      record "$1" "$place" "$idle_s" F4 "$(time_until "$(fresh 196)")" $STEP_TARGET_MS
      idle "$place" "$idle_s"
      tm send-keys F8
      record "$1" "$place" "$idle_s" F8 "$(time_until "$(fresh 197)")" $STEP_TARGET_MS
      idle "$place" "$idle_s"
      cursor_to 210
      tm send-keys F5
      record "$1" "$place" "$idle_s" F5 "$(time_until "$(fresh 210)")" $STEP_TARGET_MS
    done
    # A value written and shown by the variable display.
    value=$(printf '%02X' $((idle_s % 200 + 16)))
    tm send-keys IC
    wait_for pane "Zadejte nazev promenne" || die "no variable dialog"
    tm send-keys "STAV=$value"
    t0=$(now_ms)
    tm send-keys Enter
    if wait_for pane "^ ${value}H "; then ms=$(($(now_ms) - t0)); else ms=-1; fi
    record "$1" tracing "$idle_s" value "$ms" $VALUE_TARGET_MS
    tm send-keys x
    wait_for gone "____:" || die "the variable display stayed"
  done
  tm send-keys Enter
  wait_for pane "KONEC PROGRAMU" || die "no menu at the end"
  tm send-keys Up Enter
}

measure direct "KORVET_COM1=$T/com1"
# SERLINK takes the pseudo-terminal over from here on.
mkdir -m 700 "$T/run.d"
XDG_RUNTIME_DIR=$T/run.d KORVET_COM1=$T/com1 "$SERLINK" COM1 4 9600 >"$T/serlink.out" 2>&1 ||
  die "serlink did not install: $(cat "$T/serlink.out")"
measure serlink "XDG_RUNTIME_DIR=$T/run.d KORVET_COM1=$T/nowhere"

echo "PELIKAN against korvet-sim streaming at 9600 bit/s (targets: steps $STEP_TARGET_MS ms, values $VALUE_TARGET_MS ms)"
printf '%-8s %-8s %6s  %-8s %9s  %8s\n' line before idle key time target
cat "$RESULTS"
lost=$(grep -c "lost" "$LOG" 2>/dev/null)
echo "korvet-sim's log: $lost notes of bytes the far end's queue could not take"
[ "$FAILED" = 0 ] || { echo "pelikan_freshness: above target"; exit 1; }
echo "pelikan_freshness: ok"
