#!/bin/sh
# The screen on a real terminal: tmux runs screen_smoke in an 80x25 pane.
# Checks what is drawn (glyphs, colours), the keys as the program reads
# them, and that the terminal comes back as it was on a normal end and on
# SIGTERM. Exits 77 (skipped) without tmux.
set -u
BIN=$1
command -v tmux >/dev/null 2>&1 || exit 77
T=$(mktemp -d)
SOCK=korvet_smoke_$$
fail() { echo "FAIL: $*"; tmux -L "$SOCK" kill-server 2>/dev/null; rm -rf "$T"; exit 1; }
tm() { tmux -L "$SOCK" "$@"; }
wait_for() {  # wait_for <file-or-pane-text> <what>
  i=0
  while [ $i -lt 100 ]; do
    case $1 in
      file) [ -s "$2" ] && return 0 ;;
      pane) tm capture-pane -p | grep -q -- "$2" && return 0 ;;
    esac
    sleep 0.05
    i=$((i + 1))
  done
  return 1
}

tm -f /dev/null new-session -d -x 80 -y 25 "env -i PATH=/usr/bin:/bin HOME=$T sh" || exit 77
run() {  # run <extra env>: starts the program in the pane's shell, in the foreground
  tm send-keys "stty -a > $T/before; env $1 sh -c 'echo \$\$ > $T/pid; exec $BIN'; echo \$? > $T/exit; stty -a > $T/after" Enter
}

# 1. Drawing and keys, then a normal end.
run "TERM=xterm-256color LANG=C.UTF-8"
wait_for pane "keys:" || fail "the screen did not come up"
[ "$(tm display -p '#{alternate_on}')" = 1 ] || fail "not on the alternate screen"
tm send-keys Up F1 Home End PgUp PgDn Enter BSpace F10 Tab
tm send-keys C-Left
tm send-keys Escape
sleep 0.2
tm send-keys x
wait_for pane "0 72 0 59 0 71 0 79 0 73 0 81 13 8 0 68 9 0 115 27 120" || {
  tm capture-pane -p; fail "keys read wrongly"; }
tm capture-pane -p > "$T/pane"
sed -n 1p "$T/pane" | grep -q '^Ladeni INTERFACE KORVET -$' || fail "title line"
sed -n 5p "$T/pane" | grep -q '^         ╔═══╗ ┌─┐ ↑↓→← ░▒▓█ üä$' || fail "CP437 glyphs: $(sed -n 5p "$T/pane")"
tm capture-pane -p -e > "$T/pane-e"
sed -n 1p "$T/pane-e" | grep -q '44m' || fail "title line not on blue"
sed -n 5p "$T/pane-e" | grep -q '97m.*41m\|41m.*97m' || fail "frame not white on red"
tm send-keys q
wait_for file "$T/after" || fail "the program did not end"
[ "$(cat "$T/exit")" = 0 ] || fail "exit code $(cat "$T/exit")"
cmp -s "$T/before" "$T/after" || fail "terminal modes not restored after exit"
[ "$(tm display -p '#{alternate_on}')" = 0 ] || fail "alternate screen left on"
wait_for pane "^bye$" || fail "the last screen was not left on the terminal"

# 2. SIGTERM while the screen is up.
rm -f "$T/pid" "$T/exit" "$T/after"
run "TERM=xterm-256color LANG=C.UTF-8"
wait_for file "$T/pid" || fail "second run did not start"
wait_for pane "keys:" || fail "second screen did not come up"
kill -TERM "$(cat "$T/pid")"
wait_for file "$T/after" || fail "SIGTERM did not end the program"
[ "$(cat "$T/exit")" = 143 ] || fail "SIGTERM exit $(cat "$T/exit")"
cmp -s "$T/before" "$T/after" || fail "terminal modes not restored after SIGTERM"
[ "$(tm display -p '#{alternate_on}')" = 0 ] || fail "alternate screen left on after SIGTERM"

# 3. The keyboard first, then the screen, then a normal end.
rm -f "$T/pid" "$T/exit" "$T/after"
BIN="$BIN --keys-first"
run "TERM=xterm-256color LANG=C.UTF-8"
wait_for pane "keys:" || fail "third screen did not come up"
tm send-keys F5 q
wait_for file "$T/after" || fail "the third run did not end"
[ "$(cat "$T/exit")" = 0 ] || fail "third exit code $(cat "$T/exit")"
cmp -s "$T/before" "$T/after" || fail "terminal modes not restored with the keyboard first"
tm capture-pane -p | grep -q "^0 63 *$" || { tm capture-pane -p | cat -A | grep -n 63; fail "F5 with the keyboard first"; }

tm kill-server
rm -rf "$T"
echo "terminal smoke: ok"
