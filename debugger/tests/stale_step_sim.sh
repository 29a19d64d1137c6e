#!/bin/sh
# Stepping after the engineer was idle, against korvet-sim streaming at
# 9600 bit/s as the controller does (status replies over and over while the
# program stands): the program stands at 237 with RLO 1, 238 has RLO 0 and
# its JL0 BEZ_ORIENT goes to 243. After seconds in the menus and in tracing,
# F8 twice must stop the program where the screen says it stops: 238, then
# 243, never 239 by the RLO of 237. With a fourth argument (serlink) the
# same through SERLINK's resident copy. Exits 77 (skipped) without tmux.
set -u
PELIKAN=$1
SIM=$2
PROJECT=$3
SERLINK=${4:-}
command -v tmux >/dev/null 2>&1 || exit 77
T=$(mktemp -d)
for f in PELIKAN.KNF SOUSTRUH.LS1 SOUSTRUH.MP2 SOUSTRUH; do cp "$PROJECT/$f" "$T/"; done
SOCK=korvet_stale_$$
SIM_PID=
LOG=$T/sim.log
. "$(dirname "$0")/tmux_lib.sh"
# The stop line the status line shows, fresh (no "?" behind it).
shown_stop() { wait_for pane "Stav inter STOP $1 *\$"; }

cat > "$T/scenario" <<EOS
line 237 rlo 1 dr 1
line 238 rlo 0 dr 2
line 243 rlo 1 dr 3
EOS
# The scenario sets the RLO per line, which only the scripted walk takes.
"$SIM" --scripted --link "$T/com1" --speed 9600 --scenario "$T/scenario" --map "$T/SOUSTRUH.MP2" \
  --log "$T/sim.log" "$T/SOUSTRUH.LS1" >"$T/sim.out" 2>"$T/sim.err" &
SIM_PID=$!
wait_for exists "$T/com1" || fail "the simulator made no pseudo-terminal"
ENV="KORVET_COM1=$T/com1"
if [ -n "$SERLINK" ]; then
  mkdir -m 700 "$T/run.d"
  XDG_RUNTIME_DIR=$T/run.d KORVET_COM1=$T/com1 "$SERLINK" COM1 4 9600 >"$T/serlink.out" 2>&1 ||
    fail "serlink did not install: $(cat "$T/serlink.out")"
  # PELIKAN's own COM1 leads nowhere: only SERLINK reaches the simulator.
  ENV="XDG_RUNTIME_DIR=$T/run.d KORVET_COM1=$T/nowhere"
fi

cat > "$T/run" <<EOR
cd "$T"
env TERM=xterm-256color LANG=C.UTF-8 $ENV "$PELIKAN"
echo \$? > "$T/exit"
EOR
tm -f /dev/null new-session -d -x 80 -y 25 "env -i PATH=/usr/bin:/bin HOME=$T sh" || exit 77
tm set-option -g status off
tm send-keys "sh $T/run" Enter
wait_for pane "KONEC PROGRAMU" || fail "no main menu"

tm send-keys Down Down Down Enter
wait_for pane "^Registry: RLO = " || fail "no status line"
tm send-keys F2
wait_for pane "Cis. radku" || fail "no line dialog"
tm send-keys 237 Enter
wait_for pane "^ 237 D " || fail "line 237 not shown"
tm send-keys F4
wait_for log "program stops at line 237" || fail "the program did not stop at 237"
shown_stop 237 || fail "the screen does not show the stop at 237"

# The engineer leaves for the menus and comes back: the controller goes on
# sending the status of 237 meanwhile.
tm send-keys Enter
wait_for pane "KONEC PROGRAMU" || fail "no menu after tracing"
sleep 4
tm send-keys Down Down Down Enter
wait_for pane "^Registry: RLO = " || fail "no status line again"
sleep 2

tm send-keys F8
wait_for log "program stops at line 238" || fail "the first step did not stop at 238"
shown_stop 238 || fail "the screen does not show the stop at 238"
row 1 | grep -q "^Registry: RLO = 0   DR = 2  " || fail "status at 238: $(row 1)"
tm send-keys F8
wait_for log "BreakRequest set line 243" || fail "the second step did not follow JL0 to 243"
grep -q "BreakRequest set line 239" "$LOG" && fail "a step took the RLO of 237 and set 239"
wait_for log "program stops at line 243" || fail "the program did not stop at 243"
shown_stop 243 || fail "the screen does not show the stop at 243"

tm send-keys Enter
wait_for pane "KONEC PROGRAMU" || fail "no menu at the end"
tm send-keys Up Enter
wait_for file "$T/exit" || fail "the program did not end"
cleanup
echo "stepping after idle time${SERLINK:+ through SERLINK}: ok"
