#!/bin/sh
# Two builds of PELIKAN through one scripted session against korvet-sim,
# once per line fault, compared byte for byte: every screen (text, colours
# and cursor, taken when it has stood still), the requests in the
# simulator's log and what they made the program do, and the link's trace
# of frames sent and notes, both without their time stamps and with runs of
# the same lines (the polls of a live display, whose number is the clock's)
# taken once. Not a suite of its own: it is how a change that must keep every
# output is checked against the binary before it.
#
#   compare_sessions.sh OLD_PELIKAN NEW_PELIKAN KORVET_SIM [OUT_DIR]
#
# Exits 0 when every session matched, 1 with the first differences, 77
# without tmux.
set -u
OLD=$1
NEW=$2
SIM=$3
OUT=${4:-$(mktemp -d)}
PROJECT=$(cd "$(dirname "$0")/testdata/startup/soustruh" && pwd)
command -v tmux >/dev/null 2>&1 || exit 77
mkdir -p "$OUT"

# The faults, one session each (a name, then korvet-sim's options).
FAULTS='none
status-checksum --fault checksum,type=status,after=3,count=4
watch-checksum --fault checksum,type=watch,count=12
drop --fault drop,type=status,after=2,count=3
split --fault split,delay=2
junk --fault junk
silence --fault silence,ms=2500,after=6
mechcount --fault mechcount,delta=1,count=0'

# The session: one tmux send-keys argument list a line; after each, the
# screen is taken once it stands still.
SESSION='Down Down Down Down Down Enter
Down
Down
Up
Enter
Down Enter
Enter
x
Down Down Enter
Enter
Down Down Down Down Enter
x
Down Down Down Enter
F2
196 Enter
F4
F8
F8
F8
IC
STAV=5A Enter
x
Space
F6
x
F9
F7
F3
x
F10
Left
Space
Escape
PgDn
Down Down Down
F4
F5
F8
Enter
Enter
Down IC Down IC Enter
Up Enter'

# The trace's RX and TX lines (16 bytes each) as one line a frame.
frames() {
  python3 -c '
import sys
out, cur, dirn = [], [], None
def flush():
    global cur
    if cur: out.append(dirn + " " + " ".join(cur))
    cur = []
for line in sys.stdin:
    parts = line.split()
    if parts and parts[0] in ("RX", "TX"):
        if parts[0] != dirn: flush()
        dirn = parts[0]
        for b in parts[1:]:
            cur.append(b)
            if cur[-4:] == ["FF", "F9", "00", "A5"] and len(cur) > 4:
                head = cur[-4:]; cur = cur[:-4]; flush(); cur = head
    else:
        flush(); dirn = None; out.append(line.rstrip("\n"))
flush()
print("\n".join(out))
'
}
# A block of up to six lines that repeats the one before it is dropped: the
# number of polls a live display makes is the clock's, not the program's.
normalise() {
  python3 -c '
import sys
lines = [l.rstrip("\n") for l in sys.stdin]
out = []
for l in lines:
    out.append(l)
    for k in range(1, 7):
        if len(out) >= 2 * k and out[-k:] == out[-2 * k:-k]:
            del out[-k:]
            break
print("\n".join(out))
'
}

# run BINARY DIR FAULTOPTS...: the session; its screens into DIR.
run() {
  bin=$1; dir=$2; shift 2
  rm -rf "$dir"; mkdir -p "$dir/work/PLAKETY"
  w=$dir/work
  for f in PELIKAN.KNF SOUSTRUH.LS1 SOUSTRUH.MP2 SOUSTRUH; do cp "$PROJECT/$f" "$w/"; done
  sed 's/^05:.*/05:STAV.PLK/' "$PROJECT/PELIKAN.KNF" > "$w/PELIKAN.KNF"
  {
    printf 'STAV:\t\tDFM\tPORUCHA,POR_HYDR,HYDR_OK,MAZ_POZADAVEK,ORIENT,POR_NOUZ,,\r\n'
    i=1; while [ $i -lt 10 ]; do printf '\r\n'; i=$((i + 1)); done
    printf '\153\r\n\000\r\n'
    i=1; while [ $i -lt 10 ]; do printf '\377\r\n\377\r\n'; i=$((i + 1)); done
  } > "$w/PLAKETY/STAV.PLK"
  printf 'line 196 rlo 0 dr 7\nline 197 rlo 1 dr 8\nline 210 rlo 0 dr 9\nbyte STAV 00\nmech MAZANI 141\n' \
    > "$w/scenario"
  # --polite: the older PELIKAN compared here keeps no rule of freshness, so
  # against a simulator that streams as the controller does what it reads
  # would depend on timing.
  "$SIM" --polite --link "$w/com1" --speed 9600 --scenario "$w/scenario" --map "$w/SOUSTRUH.MP2" \
    --log "$w/sim.log" "$@" "$w/SOUSTRUH.LS1" >"$w/sim.out" 2>"$w/sim.err" &
  sim=$!
  i=0; while [ ! -e "$w/com1" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
  sock=korvet_cmp_$$
  tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
    "cd '$w' && env -i PATH=/usr/bin:/bin HOME='$w' TERM=xterm-256color LANG=C.UTF-8 \
     KORVET_COM1='$w/com1' KORVET_LINK_TRACE='$w/link.trc' KORVET_LINK_TIMEOUT_MS=700 '$bin'; \
     echo \$? > '$w/exit'; sleep 30"
  tmux -L "$sock" set-option -g status off
  n=0
  shot() {
    # The screen once it has stood still for three looks 0.3 s apart.
    last=; same=0; i=0
    while [ $same -lt 3 ] && [ $i -lt 100 ]; do
      now=$(tmux -L "$sock" capture-pane -p -e; tmux -L "$sock" display -p '#{cursor_x},#{cursor_y}')
      if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; last=$now; fi
      sleep 0.3; i=$((i + 1))
    done
    printf '%s\n' "$last" > "$dir/screen.$(printf %02d $n)"
    n=$((n + 1))
  }
  shot
  echo "$SESSION" | while IFS= read -r keys; do
    # shellcheck disable=SC2086
    tmux -L "$sock" send-keys $keys
    shot
  done
  i=0; while [ ! -s "$w/exit" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  tmux -L "$sock" kill-server 2>/dev/null
  kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null
  cp "$w/exit" "$dir/exit" 2>/dev/null || echo none > "$dir/exit"
  # What PELIKAN did: the requests the simulator decoded and what they made
  # the program do, and the link's frames sent and its notes; time stamps
  # and the pseudo-terminal's number off, repeats once. What the simulator
  # sent, and when it dropped frames a request made stale, hangs on the
  # clock.
  sed -E 's/^ *[0-9]+\.[0-9]+ //; s|/dev/pts/[0-9]+|/dev/pts/N|' "$w/sim.log" |
    grep -v '^-> \|unread bytes' | normalise > "$dir/sim.log"
  # Which replies were read whole, and so which failed their check, is the
  # clock's too: a reply cut off by the simulator's drop fails.
  sed -E 's/^[0-9:.]+ //' "$w/link.trc" | frames | grep -v '^RX \|^-- hodnoty: \|^-- stav: ' |
    normalise > "$dir/link.trc"
  rm -rf "$w"
}

status=0
# ONLY=name runs that fault's session alone.
echo "$FAULTS" | while read -r name opts; do
  [ -n "${ONLY:-}" ] && [ "$ONLY" != "$name" ] && continue
  # shellcheck disable=SC2086
  run "$OLD" "$OUT/$name/old" $opts
  # shellcheck disable=SC2086
  run "$NEW" "$OUT/$name/new" $opts
  if diff -r "$OUT/$name/old" "$OUT/$name/new" > "$OUT/$name.diff"; then
    echo "$name: $(ls "$OUT/$name/new" | grep -c screen) screens, log and trace the same"
  else
    echo "$name: DIFFERENT (see $OUT/$name.diff)"; head -20 "$OUT/$name.diff"
    echo 1 > "$OUT/failed"
  fi
done
[ -e "$OUT/failed" ] && exit 1
exit 0
