#!/bin/sh
# The mechanism view against the controller simulator: korvet-sim serves the
# example project on a pseudo-terminal, PELIKAN runs in a real terminal
# (tmux, 80x25) with KORVET_COM1 on that pseudo-terminal, opens STAV
# MECHANISMU from the main menu and must show the lines the simulated
# controller holds for each mechanism, following them until a key. Every step waits on what the pane
# shows. Exits 77 (skipped) without tmux.
set -u
PELIKAN=$1
SIM=$2
PROJECT=$3  # PELIKAN.KNF, SOUSTRUH.LS1, SOUSTRUH.MP2 and the source
command -v tmux >/dev/null 2>&1 || exit 77
T=$(mktemp -d)
for f in PELIKAN.KNF SOUSTRUH.LS1 SOUSTRUH.MP2 SOUSTRUH; do cp "$PROJECT/$f" "$T/"; done
SOCK=korvet_mech_$$
SIM_PID=
. "$(dirname "$0")/tmux_lib.sh"

# The controller: the words the view asks for (the fixed words as they are,
# a mechanism's 3 bytes behind its symbol) hold these lines.
cat > "$T/scenario" <<EOS
mech ???PRIPR_LINE 78
mech ???ZAVER_LINE 80
mech MAZANI 141
mech REVOLVER 166 167
cycle 200
EOS
"$SIM" --scripted --link "$T/com1" --speed 9600 --scenario "$T/scenario" --map "$T/SOUSTRUH.MP2" \
  --log "$T/sim.log" "$T/SOUSTRUH.LS1" >"$T/sim.out" 2>"$T/sim.err" &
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
[ "$(row 1)" = "Ladeni INTERFACE KORVET -  SOUSTRUH." ] || fail "title line: $(row 1)"

tm send-keys Down Down Down Down Enter
wait_for pane "MAZANI           -  141" || fail "no line for MAZANI"
# The frame's left edge stands in column 50.
frame_row() {  # frame_row <row> <text from column 50>
  [ "$(row "$1")" = "$(printf '%49s' '')$2" ] || fail "row $1: $(row "$1")"
}
frame_row 4 "║ Nazev mechanizmu - Radek ║"
frame_row 6 "║ PRIPRAVNE_FUNKCE -  78   ║"
frame_row 7 "║ ZAVERECNE_FUNKCE -  80   ║"
frame_row 8 "║ MAZANI           -  141  ║"
frame_row 10 "║                          ║"
[ "$(row 25)" = "Stisknete libovolnou klavesu ..." ] || fail "key line: $(row 25)"
grep -q "MechRequest 4 addresses 0063(???PRIPR_LINE) 0065(???ZAVER_LINE) 007C 0081" "$T/sim.log" || fail "the simulator logged no mechanism request"
# The page follows the lines until a key: the turret's line changes from
# cycle to cycle, and the view shows both.
wait_for pane "REVOLVER         -  166  ║" || fail "REVOLVER at 166 not shown: $(row 9)"
wait_for pane "REVOLVER         -  167  ║" || fail "the view did not follow REVOLVER to 167: $(row 9)"
[ "$(grep -c "MechRequest 4 addresses" "$T/sim.log")" -ge 2 ] || fail "the view asked only once"

tm send-keys Space
wait_for gone "Nazev mechanizmu" || fail "the view did not close"
wait_for pane "Vyber: ↓ ↑ ENTER" || fail "no menu key line after the view"
tm send-keys Up Enter
wait_for file "$T/exit" || fail "the program did not end"
[ "$(cat "$T/exit")" = 0 ] || fail "exit code $(cat "$T/exit")"
cleanup
echo "mechanism view against korvet-sim: ok"
