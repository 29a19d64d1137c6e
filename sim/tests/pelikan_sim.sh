#!/bin/sh
# PELIKAN against korvet-sim running the example program itself: PELIKAN in
# a real terminal (tmux, 80x25) with KORVET_COM1 on the simulator's
# pseudo-terminal. The scenario gives the machine: inputs that let it run,
# the pressure switch and the turret's lock switches answering their valves,
# and an M06 that starts a turret change whose station never comes, so the
# turret mechanism waits on its turning step. Then
#   - the mechanism view shows the line that step waits on;
#   - a breakpoint in the turret mechanism stops the program there, and the
#     status line shows the stop line, RLO and DR the simulator logged;
#   - clear all lets it run;
#   - in Signals, setting the lubrication request flag (STAV bit 3) makes
#     the program switch the lubrication pump output (VYSTUP1 bit 1) on.
# Every step waits on what the pane or the simulator's log shows.
# Exits 77 (skipped) without tmux.
set -u
PELIKAN=$1
SIM=$2
PROJECT=$3  # PELIKAN.KNF, SOUSTRUH.LS1, SOUSTRUH.MP2 and the source
TMUX_LIB=$4
command -v tmux >/dev/null 2>&1 || exit 77
T=$(mktemp -d)
for f in SOUSTRUH.LS1 SOUSTRUH.MP2 SOUSTRUH; do cp "$PROJECT/$f" "$T/"; done
# The load dialog offers the list by its name, so F3 takes it at once.
sed 's/^05:.*/05:SIGNALY.PLK/' "$PROJECT/PELIKAN.KNF" > "$T/PELIKAN.KNF"
SOCK=korvet_run_$$
SIM_PID=
LOG=$T/sim.log
. "$TMUX_LIB"

# 200 ms cycles: the turning step's time-out (250 cycles) is 50 s away.
cat > "$T/scenario" <<EOS
cycle 200
at 0 s set NOUZ_OK 1
at 0 s set DVERE_ZAV 1
at 0 s set UPINAC_SEVR 1
at 0 s set MAZ_HLADINA 1
at 0 s set CHLAZ_NADRZ 1
at 0 s set REV_POLOHA 03
follow HYDR_TLAK HYDR_CERP 300 ms
follow REV_ODJ REV_ODJISTIT 50 ms
follow REV_ZAJ -REV_ODJISTIT 50 ms
at 1 s set M06PID 1
EOS
# A watch list of two slots: STAV (006Bh in the map) and VYSTUP1 (006Ah).
mkdir "$T/PLAKETY"
{
  printf 'STAV:\t\tDFM\tPORUCHA,POR_HYDR,HYDR_OK,MAZ_POZADAVEK,ORIENT,POR_NOUZ,,\r\n'
  printf 'VYSTUP1:\tDFM\tHYDR_CERP,MAZ_CERP,CHLAZ_CERP,DVERE_ZAMEK,LAMPA_PORUCHA,LAMPA_PROVOZ,LAMPA_DAVKA,\r\n'
  i=2; while [ $i -lt 10 ]; do printf '\r\n'; i=$((i + 1)); done
  printf '\153\r\n\000\r\n\152\r\n\000\r\n'
  i=2; while [ $i -lt 10 ]; do printf '\377\r\n\377\r\n'; i=$((i + 1)); done
} > "$T/PLAKETY/SIGNALY.PLK"

"$SIM" --link "$T/com1" --speed 9600 --scenario "$T/scenario" --log "$T/sim.log" \
  "$T/SOUSTRUH.LS1" "$T/SOUSTRUH.MP2" >"$T/sim.out" 2>"$T/sim.err" &
SIM_PID=$!
wait_for exists "$T/com1" || fail "the simulator made no pseudo-terminal"

cat > "$T/run" <<EOR
cd "$T"
env TERM=xterm-256color LANG=C.UTF-8 KORVET_COM1="$T/com1" "$PELIKAN"
echo \$? > "$T/exit"
EOR
tm -f /dev/null new-session -d -x 80 -y 25 "env -i PATH=/usr/bin:/bin HOME=$T sh" || exit 77
tm set-option -g status off
tm send-keys "sh $T/run" Enter
wait_for pane "KONEC PROGRAMU" || fail "no main menu"

# The mechanism view: once the unlock switch has answered, the turret waits
# in its turning step (the BEX of line 179), on the TEX0 of line 183; the
# lubrication is idle.
# The view asks once: it is opened again until it shows the turret waiting
# there (the turret starts at 1 s of the simulator's time).
tries=0  # not i: wait_for counts in i
while :; do
  tm send-keys Down Down Down Down Enter
  wait_for pane "Nazev mechanizmu" || fail "no mechanism view"
  n=0
  while [ $n -lt 20 ] && ! tm capture-pane -p | grep -q "REVOLVER         -  183 "; do
    sleep 0.1
    n=$((n + 1))
  done
  [ $n -lt 20 ] && break
  tries=$((tries + 1))
  [ $tries -lt 10 ] || fail "the turret does not wait on line 183"
  tm send-keys Space
  wait_for gone "Nazev mechanizmu" || fail "the view did not close"
done
tm capture-pane -p | grep -q "MAZANI           -  0 " || fail "the lubrication is not idle"
tm send-keys Space
wait_for gone "Nazev mechanizmu" || fail "the view did not close"

# TRASOVANI: a breakpoint on line 180, the turning step's first statement,
# which the waiting mechanism runs every cycle.
tm send-keys Down Down Down Enter
wait_for pane "^Registry: RLO = " || fail "no status line"
tm send-keys F2
wait_for pane "Cis. radku" || fail "no line dialog"
tm send-keys 180 Enter
wait_for pane "^ 180 D " || fail "line 180 not shown"
tm send-keys F4
wait_for log "BreakRequest set line 180" || fail "no breakpoint request"
wait_for log "program stops at line 180" || fail "the program did not stop at 180"
wait_for pane "Stav inter STOP 180" || fail "no STOP 180 on the status line"
# The simulator's own state at the stop, against the status line.
stop=$(grep "program stops at line 180" "$LOG" | head -1)
rlo=$(echo "$stop" | sed 's/.*(RLO \([01]\), DR \([0-9]*\)).*/\1/')
dr=$(echo "$stop" | sed 's/.*(RLO \([01]\), DR \([0-9]*\)).*/\2/')
row 1 | grep -q "^Registry: RLO = $rlo   DR = $dr  " ||
  fail "status line $(row 1) against the simulator's RLO $rlo DR $dr"

# Clear all: the program runs on.
tm send-keys F7
wait_for log "BreakRequest clear all" || fail "no clear all"
wait_for log "program runs on from line 180" || fail "the program did not run on"
wait_for pane "Stav inter EXEC" || fail "no EXEC after clearing all"

# Signals on STAV and VYSTUP1: the hydraulics are up (HYDR_OK, the pump and
# the operating lamp: 04H and 21H). Setting MAZ_POZADAVEK (STAV bit 3,
# column 4) makes the program switch MAZ_CERP (VYSTUP1 bit 1) on.
tm send-keys F3
wait_for pane "Nactena plaketa" || fail "the watch list was not loaded"
tm send-keys x
tm send-keys F10
wait_for pane "Rezim snimani signalu" || fail "no signals"
wait_for pane "^ 21H" || fail "VYSTUP1 is not 21H before the change"
tm send-keys Left
wait_for pane "Rezim nastaveni signalu" || fail "no setting mode"
tm send-keys Right Right Right Space
wait_for log "WriteRequest 006B(STAV) value FF mask 08" || fail "no write of STAV bit 3"
wait_for pane "^ 0CH" || fail "STAV did not take bit 3"
wait_for pane "^ 23H" || fail "the program did not switch MAZ_CERP on"
tm send-keys Escape

wait_for pane "^Registry: RLO = " || fail "not back in tracing"
tm send-keys Enter
wait_for pane "KONEC PROGRAMU" || fail "no menu after tracing"
tm send-keys Up Enter
wait_for file "$T/exit" || fail "the program did not end"
[ "$(cat "$T/exit")" = 0 ] || fail "exit code $(cat "$T/exit")"
cleanup
echo "PELIKAN against korvet-sim running the example: ok"
