#!/bin/sh
# Tracing against the controller simulator: korvet-sim serves the example
# project on a pseudo-terminal, PELIKAN runs in a real terminal (tmux,
# 80x25) with KORVET_COM1 on it. In TRASOVANI it sets a breakpoint and sees
# the program stop there, steps three times (one of them through a JL1),
# writes a variable and sees the simulator's memory give it back, runs,
# clears all breakpoints, loads a watch list and sets a bit in Signals, and
# leaves; then SLEDOVANI STAVU shows the list live. The terminal must be as
# before. Every step waits on what the pane
# or the simulator's log shows. Exits 77 (skipped) without tmux.
set -u
PELIKAN=$1
SIM=$2
PROJECT=$3  # PELIKAN.KNF, SOUSTRUH.LS1, SOUSTRUH.MP2 and the source
command -v tmux >/dev/null 2>&1 || exit 77
T=$(mktemp -d)
for f in PELIKAN.KNF SOUSTRUH.LS1 SOUSTRUH.MP2 SOUSTRUH; do cp "$PROJECT/$f" "$T/"; done
# The load dialog offers the list by its name, so F3 takes it at once.
sed 's/^05:.*/05:STAV.PLK/' "$PROJECT/PELIKAN.KNF" > "$T/PELIKAN.KNF"
SOCK=korvet_trace_$$
SIM_PID=
LOG=$T/sim.log
. "$(dirname "$0")/tmux_lib.sh"

# The program's RLO at the lines of the steps: 0 at 196, 1 at 197 (so the
# JL1 VYPNOUT there jumps), 0 at 210.
cat > "$T/scenario" <<EOS
line 196 rlo 0 dr 7
line 197 rlo 1 dr 8
line 210 rlo 0 dr 9
byte STAV 00
EOS
# A watch list of one slot, STAV (006Bh in the map), for Signals.
mkdir "$T/PLAKETY"
{
  printf 'STAV:\t\tDFM\tPORUCHA,POR_HYDR,HYDR_OK,MAZ_POZADAVEK,ORIENT,POR_NOUZ,,\r\n'
  i=1; while [ $i -lt 10 ]; do printf '\r\n'; i=$((i + 1)); done
  printf '\153\r\n\000\r\n'
  i=1; while [ $i -lt 10 ]; do printf '\377\r\n\377\r\n'; i=$((i + 1)); done
} > "$T/PLAKETY/STAV.PLK"

# The scenario sets the RLO per line, which only the scripted walk takes.
"$SIM" --scripted --link "$T/com1" --speed 9600 --scenario "$T/scenario" --map "$T/SOUSTRUH.MP2" \
  --log "$T/sim.log" "$T/SOUSTRUH.LS1" >"$T/sim.out" 2>"$T/sim.err" &
SIM_PID=$!
wait_for exists "$T/com1" || fail "the simulator made no pseudo-terminal"

cat > "$T/run" <<EOR
cd "$T"
stty -g > "$T/before"
env TERM=xterm-256color LANG=C.UTF-8 KORVET_COM1="$T/com1" "$PELIKAN"
echo \$? > "$T/exit"
stty -g > "$T/after"
EOR
tm -f /dev/null new-session -d -x 80 -y 25 "env -i PATH=/usr/bin:/bin HOME=$T sh" || exit 77
tm set-option -g status off
tm send-keys "sh $T/run" Enter
wait_for pane "KONEC PROGRAMU" || fail "no main menu"

# TRASOVANI, then line 196 under the cursor (F2) and a breakpoint on it.
tm send-keys Down Down Down Enter
wait_for pane "^Registry: RLO = " || fail "no status line"
tm send-keys F2
wait_for pane "Cis. radku" || fail "no line dialog"
tm send-keys 196 Enter
wait_for pane "^ 196 D " || fail "line 196 not shown"
tm send-keys F4
wait_for log "BreakRequest set line 196" || fail "no breakpoint request"
wait_for pane "Stav inter STOP 196" || fail "no stop at 196"
row 1 | grep -q "^Registry: RLO = 0   DR = 7  " || fail "status at 196: $(row 1)"

# Three steps: the next D line, through JL1 VYPNOUT with RLO 1, the next.
tm send-keys F8
wait_for pane "STOP 197" || fail "step 1 did not stop at 197"
# A breakpoint on 230 away from the stop: the step still goes from 197,
# where the program stands, and 230 stays set; the listing comes back to
# the stop line, marked.
tm send-keys F2
wait_for pane "Cis. radku" || fail "no line dialog for 230"
tm send-keys 230 Enter
wait_for pane "^ 230 D " || fail "line 230 not shown"
tm send-keys F4
wait_for log "BreakRequest set line 230" || fail "no breakpoint request for 230"
tm send-keys F8
wait_for pane "STOP 210" || fail "step 2 did not jump to 210"
wait_for pane "^ 210>D " || fail "the stop line 210 is not in view and marked"
grep -q "BreakRequest clear line 197" "$T/sim.log" || fail "the step did not clear 197"
grep -q "BreakRequest set line 236\|BreakRequest clear line 230" "$T/sim.log" &&
  fail "the step went from 230, the breakpoint set last"
tm send-keys F8
wait_for pane "STOP 212" || fail "step 3 did not stop at 212"
grep -q "BreakRequest clear line 210" "$T/sim.log" || fail "the step did not clear 210"

# The variable display writes STAV and shows what the controller holds.
tm send-keys IC
wait_for pane "Zadejte nazev promenne" || fail "no variable dialog"
tm send-keys "STAV=5A" Enter
wait_for log "WriteRequest 006B(STAV) value 5A mask FF" || fail "no write of STAV"
wait_for pane "5AH 01011010B  90D" || fail "the simulator did not give 5A back"
tm send-keys x

# Run: the program goes on, and stops again at 212 a cycle later, as its
# breakpoint is still set. Clear all: now it runs (the watch replies that go
# on meanwhile make it EXEC).
tm send-keys F9
wait_for log "BreakRequest run" || fail "no run request"
wait_for log "program runs on" || fail "the program did not run on"
tm send-keys F7
wait_for log "BreakRequest clear all" || fail "no clear all"
wait_for pane "Stav inter EXEC" || fail "no EXEC after clearing all"

# A watch list, then Signals: any key to the setting mode, Space sets bit 0
# of STAV (5A has it clear).
tm send-keys F3
wait_for pane "Nactena plaketa" || fail "the watch list was not loaded"
tm send-keys x
tm send-keys F10
wait_for pane "Rezim snimani signalu" || fail "no signals"
tm send-keys Left
wait_for pane "Rezim nastaveni signalu" || fail "no setting mode"
tm send-keys Space
wait_for log "WriteRequest 006B(STAV) value FF mask 01" || fail "no bit write"
wait_for pane "5BH" || fail "the set bit did not come back"
tm send-keys Escape

# Out of tracing and out of PELIKAN; the terminal as before.
wait_for pane "^Registry: RLO = " || fail "not back in tracing"
tm send-keys Enter
wait_for pane "KONEC PROGRAMU" || fail "no menu after tracing"
# SLEDOVANI STAVU: the list's value live from the simulator's memory.
tm send-keys Down Down Enter
wait_for pane "5BH" || fail "SLEDOVANI STAVU does not show STAV"
row 3 | grep -q "^STAV  *PORUCHA  POR_HYDR" || fail "watch window names: $(row 3)"
tm send-keys Enter
wait_for pane "KONEC PROGRAMU" || fail "no menu after SLEDOVANI STAVU"
tm send-keys Up Enter
wait_for file "$T/after" || fail "the program did not end"
[ "$(cat "$T/exit")" = 0 ] || fail "exit code $(cat "$T/exit")"
cmp -s "$T/before" "$T/after" || fail "terminal modes not restored"
cleanup
echo "tracing against korvet-sim: ok"
