#!/bin/sh
# The trend of the watch list against the controller simulator: korvet-sim
# runs the example, PELIKAN in a real terminal (tmux, 80x25) loads a list of
# two variables, opens SLEDOVANI STAVU and its trend (G), pauses and resumes
# it, and leaves; the record PRUBEH01.CSV must then hold the heading and a
# line per reply. A second session under a locale without UTF-8 must draw
# the trend in its ASCII glyphs. Every step waits on what the pane shows.
# Exits 77 (skipped) without tmux.
set -u
PELIKAN=$1
SIM=$2
PROJECT=$3  # PELIKAN.KNF, SOUSTRUH.LS1, SOUSTRUH.MP2 and the source
command -v tmux >/dev/null 2>&1 || exit 77
T=$(mktemp -d)
for f in PELIKAN.KNF SOUSTRUH.LS1 SOUSTRUH.MP2 SOUSTRUH; do cp "$PROJECT/$f" "$T/"; done
# The load dialog offers the list by its name, so it is taken at once.
sed 's/^05:.*/05:STAV.PLK/' "$PROJECT/PELIKAN.KNF" > "$T/PELIKAN.KNF"
SOCK=korvet_trend_$$
SIM_PID=
. "$(dirname "$0")/tmux_lib.sh"

# The list: STAV (006Bh in the map) with its bit names, and C_KUSY (0072h).
mkdir "$T/PLAKETY"
{
  printf 'STAV:\t\tDFM\tPORUCHA,POR_HYDR,HYDR_OK,MAZ_POZADAVEK,ORIENT,POR_NOUZ,,\r\n'
  printf 'C_KUSY:\r\n'
  i=2; while [ $i -lt 10 ]; do printf '\r\n'; i=$((i + 1)); done
  printf '\153\r\n\000\r\n\162\r\n\000\r\n'
  i=2; while [ $i -lt 10 ]; do printf '\377\r\n\377\r\n'; i=$((i + 1)); done
} > "$T/PLAKETY/STAV.PLK"

# The traces expect the memory as it stands (STAV 00): the scripted walk,
# which leaves it alone, not the program, whose open emergency stop chain
# sets PORUCHA.
"$SIM" --scripted --link "$T/com1" --speed 9600 --map "$T/SOUSTRUH.MP2" \
  --log "$T/sim.log" "$T/SOUSTRUH.LS1" >"$T/sim.out" 2>"$T/sim.err" &
SIM_PID=$!
wait_for exists "$T/com1" || fail "the simulator made no pseudo-terminal"

# session <locale>: PELIKAN in a fresh tmux server, up to its main menu with
# the list loaded, then SLEDOVANI STAVU and its trend.
session() {
  cat > "$T/run" <<EOR
cd "$T"
env TERM=xterm-256color LANG=$1 LC_ALL=$1 KORVET_COM1="$T/com1" "$PELIKAN"
echo \$? > "$T/exit"
EOR
  rm -f "$T/exit"
  tm -f /dev/null new-session -d -x 80 -y 25 "env -i PATH=/usr/bin:/bin HOME=$T sh" || exit 77
  tm set-option -g status off
  tm send-keys "sh $T/run" Enter
  wait_for pane "KONEC PROGRAMU" || fail "no main menu"
  tm send-keys Down Enter
  wait_for pane "Nactena plaketa" || fail "the list was not loaded"
  tm send-keys Space
  wait_for gone "Nactena plaketa" || fail "the message stayed"
  tm send-keys Down Down Enter
  wait_for pane "Konec sledovani = ENTER  *Prubeh hodnot = G" || fail "no watch display with its keys"
  tm send-keys G
  wait_for pane "PRUBEH HODNOT" || fail "no trend"
}
leave() {
  tm send-keys Enter
  wait_for pane "Konec sledovani = ENTER" || fail "not back in SLEDOVANI STAVU"
  tm send-keys Enter
  wait_for gone "Konec sledovani" || fail "SLEDOVANI STAVU did not end"
  tm send-keys Up Enter
  wait_for file "$T/exit" || fail "the program did not end"
  [ "$(cat "$T/exit")" = 0 ] || fail "exit code $(cat "$T/exit")"
  tm kill-server 2>/dev/null
}

session C.UTF-8
wait_for pane "Zaznam do souboru PRUBEH01.CSV" || fail "the record is not named"
# C_KUSY is cleared at power on: its line lies on the bottom of its scale.
wait_for pane "^ *0│ *▄▄" || fail "C_KUSY's line not drawn in blocks"
wait_for pane "^PORUCHA   b0│.*_" || fail "no trace for PORUCHA"
[ "$(row 24 | sed 's/: [0-9]* radku//')" = " Zaznam do souboru PRUBEH01.CSV" ] || fail "status row: $(row 24)"
tm send-keys Space
wait_for pane "POZASTAVENO" || fail "no pause"
tm send-keys Space
wait_for gone "POZASTAVENO" || fail "not resumed"
leave
csv=$T/PRUBEH01.CSV
[ -f "$csv" ] || fail "no record written"
[ "$(head -1 "$csv")" = "$(printf 'cas_s,STAV,C_KUSY\r')" ] || fail "record heading: $(head -1 "$csv")"
lines=$(grep -c '^[0-9]*\.[0-9][0-9][0-9],[0-9]*,0'"$(printf '\r')"'$' "$csv")
[ "$lines" -ge 2 ] || fail "the record holds $lines value lines: $(head -5 "$csv")"
[ "$lines" -eq "$(($(wc -l <"$csv") - 1))" ] || fail "a line of the record is not whole: $(cat "$csv")"

# Without UTF-8 the same trend in ASCII: no block turns into "#".
session C
wait_for pane "Zaznam do souboru PRUBEH02.CSV" || fail "the second record is not named"
wait_for pane "^ *0| *\.\." || fail "C_KUSY's line not drawn in text glyphs"
tm capture-pane -p | sed -n '3,22p' | grep -q '#' && fail "a block shown as #"
leave
[ -f "$T/PRUBEH02.CSV" ] || fail "no second record"
cleanup
echo "trend view against korvet-sim: ok"
