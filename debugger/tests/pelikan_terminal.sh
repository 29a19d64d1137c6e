#!/bin/sh
# PELIKAN in a real terminal: tmux runs the built program in an 80x25 pane,
# in a directory holding a small project. Walks the main menu and the five
# help pages by keys and leaves through KONEC PROGRAMU; then Ctrl+C, SIGHUP,
# SIGTERM and a crash; then a terminal too small for the screen, and one that
# cannot show it. After each run the terminal modes must be as before and
# the alternate screen left. Every step waits on what the pane shows. Exits
# 77 (skipped) without tmux. COM1 is the terminal of a second, hidden tmux
# window where nothing reads: a pseudo-terminal of this test's own, so no
# run takes a real port or one another test holds.
set -u
BIN=$1
PROJECT=$2  # the configuration, map and source it starts with

# An argument PELIKAN does not take is named, and nothing starts.
out=$("$BIN" --bogus 2>&1 </dev/null)
rc=$?
[ "$rc" = 1 ] && [ "$out" = "pelikan: --bogus: PELIKAN takes no arguments (pelikan --help)" ] ||
  { echo "FAIL: pelikan --bogus: exit code $rc: $out"; exit 1; }
command -v tmux >/dev/null 2>&1 || exit 77
T=$(mktemp -d)
cp "$PROJECT"/* "$T"/
SOCK=korvet_pelikan_$$
. "$(dirname "$0")/tmux_lib.sh"
fail() { echo "FAIL: $*"; tm capture-pane -p 2>/dev/null; tm kill-server 2>/dev/null; rm -rf "$T"; exit 1; }

tm -f /dev/null new-session -d -x 80 -y 25 "env -i PATH=/usr/bin:/bin HOME=$T sh" || exit 77
tm set-option -g status off
tm new-window -d -n com1 "sleep 3600"
COM1=$(tm display -p -t com1 '#{pane_tty}')
[ -c "$COM1" ] || fail "no terminal for COM1: $COM1"

# One run in the foreground of the pane's terminal, in the empty directory
# $T. The runner outlives a Ctrl+C (its trap is no "ignore", so the program
# gets the signal's default) to note the exit code and the modes after. In
# the sanitizer build the program's own crash handler is the one tested.
cat > "$T/run" <<EOF
trap 'true' INT
cd "$T"
stty -g > "$T/before"
env TERM=xterm-256color LANG=C.UTF-8 KORVET_COM1=$COM1 ASAN_OPTIONS=handle_segv=0 sh -c 'echo \$\$ > "$T/pid"; exec "$BIN"'
echo \$? > "$T/exit"
stty -g > "$T/after"
EOF
launch() {
  rm -f "$T/pid" "$T/exit" "$T/after"
  tm send-keys "sh $T/run" Enter
}
start() {  # start <what>
  launch
  wait_for file "$T/pid" || fail "$1: did not start"
  wait_for pane "KONEC PROGRAMU" || fail "$1: no main menu"
}
ended() {  # ended <exit code> <what>
  wait_for file "$T/after" || fail "$2: the program did not end"
  [ "$(cat "$T/exit")" = "$1" ] || fail "$2: exit code $(cat "$T/exit"), not $1"
  cmp -s "$T/before" "$T/after" || fail "$2: terminal modes not restored"
  [ "$(tm display -p '#{alternate_on}')" = 0 ] || fail "$2: alternate screen left on"
}

# 1. The menu, the help pages, the end.
start "menu"
[ "$(tm display -p '#{pane_width}x#{pane_height}')" = 80x25 ] || fail "pane is not 80x25"
[ "$(tm display -p '#{alternate_on}')" = 1 ] || fail "not on the alternate screen"
[ "$(row 1)" = "Ladeni INTERFACE KORVET -  RAV_EVO" ] || fail "title line: $(row 1)"
[ "$(row 25)" = "Vyber: ↓ ↑ ENTER" ] || fail "key line: $(row 25)"
tm capture-pane -p -e | sed -n 1p | grep -q '44m' || fail "title line not on blue"
tm send-keys Down Down Down Down Down Enter
wait_for pane 'TVORBA PLAKETY  \*.*\[1\]$' || fail "help page 1"
[ "$(row 25)" = "Vyber: ↓ ↑                                                       Navrat: ENTER" ] ||
  fail "help key line: $(row 25)"
for page in 2 3 4 5 1; do
  tm send-keys Down
  wait_for pane "\[$page\]\$" || fail "help page $page after Down"
done
tm capture-pane -p | grep -q 'DULEZITE UPOZORNENI:' || fail "page 1 text"
tm send-keys Up
wait_for pane '\[5\]$' || fail "help page 5 after Up"
tm send-keys Enter
wait_for gone '\[5\]$' || fail "help did not end"
wait_for pane "KONEC PROGRAMU" || fail "no menu after help"
tm send-keys Up Enter
ended 0 "KONEC PROGRAMU"
wait_for pane "^Program PELIKAN Ukoncen\.$" || fail "the end text was not left on the terminal"

# 2. Ctrl+C, SIGHUP, SIGTERM and a crash while the menu is up.
start "Ctrl+C"
tm send-keys C-c
ended 130 "Ctrl+C"
start "SIGHUP"
kill -HUP "$(cat "$T/pid")"
ended 129 "SIGHUP"
start "SIGTERM"
kill -TERM "$(cat "$T/pid")"
ended 143 "SIGTERM"
# A crash: the fault's signal, as the program would get it.
start "crash"
kill -SEGV "$(cat "$T/pid")"
ended 139 "crash"

# 3. Too small: a message instead of the screen; keys typed meanwhile are
#    dropped (Up would have chosen KONEC PROGRAMU); enlarged, the menu is back.
tm resize-window -x 60 -y 20
launch
wait_for pane "needs 80 x 25" || fail "no message on a small terminal"
tm capture-pane -p | grep -q "has 60 x 20" || fail "the message does not name the size"
tm send-keys Up
sleep 0.3  # nothing shows that a key was dropped: give it time to arrive
tm resize-window -x 80 -y 25
wait_for pane "KONEC PROGRAMU" || fail "no menu after enlarging"
tm send-keys Enter
wait_for pane "Konec tvorby plakety" || fail "a key typed on the small terminal was not dropped"
tm send-keys Enter Up Enter
ended 0 "small terminal"

# 4. A terminal that cannot show the screen: a message, not a program
#    running unseen.
tm send-keys "cd $T; env TERM=dumb $BIN 2> $T/err; echo \$? > $T/dumb" Enter
wait_for file "$T/dumb" || fail "TERM=dumb: the program did not end"
[ "$(cat "$T/dumb")" = 1 ] || fail "TERM=dumb: exit code $(cat "$T/dumb")"
grep -q "TERM=dumb cannot show a full screen" "$T/err" || fail "TERM=dumb: $(cat "$T/err")"

tm kill-server
rm -rf "$T"
echo "pelikan terminal: ok"
