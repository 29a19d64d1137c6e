#!/bin/sh
# run_tree.sh TREE WORK: the demo's steps with the programs of an installed
# tree (TREE/bin, TREE/share: from `make install DESTDIR=...` or the unpacked
# package), in WORK, far from the build: the example compiled, located and
# built into its EPROM, the help texts and the default configuration found in
# TREE/share/korvet-pis, and a PELIKAN session against korvet-sim.
set -eu
TREE=$(cd "$1" && pwd)
WORK=$2
fail() { echo "run_tree: $*" >&2; exit 1; }
for p in kalora segloc sumka pelikan serlink korvet-sim korvet-scramble; do
  [ -x "$TREE/bin/$p" ] || fail "$TREE/bin/$p is not installed"
done
for f in korvet-pis/SEGLOC.USE korvet-pis/SUMKA.USE korvet-pis/SEGLOC.CFG man/man1/kalora.1 \
  man/man7/korvet-pis.7 doc/korvet-pis/README.md doc/korvet-pis/pis-language.md; do
  [ -f "$TREE/share/$f" ] || fail "$TREE/share/$f is not installed"
done
PATH="$TREE/bin:/usr/bin:/bin"
export PATH
rm -rf "$WORK"
mkdir -p "$WORK"
cp -r "$TREE/share/doc/korvet-pis/examples" "$WORK/project"
cd "$WORK/project"
# The installed default configuration of SEGLOC, not the example's copy.
rm segloc.cfg

kalora soustruh.pis >kalora.out || fail "kalora failed: $(cat kalora.out)"
grep -q '^ *[0-9]* D ' SOUSTRUH.LS1 || fail "SOUSTRUH.LS1 has no D lines"
segloc @locate >segloc.out || fail "segloc failed: $(cat segloc.out)"
grep -q "SYM  MAZANI" SOUSTRUH.MP2 || fail "SOUSTRUH.MP2 lacks MAZANI"
sumka @soustruh.sum >sumka.out || fail "sumka failed: $(cat sumka.out)"
[ "$(wc -c <SOUSTRUH.EPR)" -eq 8192 ] || fail "SOUSTRUH.EPR is not 8 KiB"
sumka @demo.sum >demo.out || fail "sumka @demo.sum failed: $(cat demo.out)"
[ "$(wc -c <DEMO.ROM)" -eq 8192 ] || fail "DEMO.ROM is not 8 KiB"
segloc /? | grep -q 'FILEEXE("jmeno")' || fail "segloc /? does not show SEGLOC.USE"
sumka /? | grep -q 'FILEEPROM("jmeno")' || fail "sumka /? does not show SUMKA.USE"

[ -f PELIKAN.KNF ] || fail "the example's PELIKAN.KNF is not installed"
mkdir -p PLAKETY
cp soustruh.pis SOUSTRUH
printf 'mech MAZANI 141\n' >sim.scenario
# --scripted: the scenario sets the walk's mechanism line.
korvet-sim --scripted --link COM1 --speed 9600 --map SOUSTRUH.MP2 --scenario sim.scenario \
  --log sim.log SOUSTRUH.LS1 >/dev/null 2>sim.err &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
i=0
while [ ! -e COM1 ]; do
  i=$((i + 1))
  [ $i -lt 100 ] || fail "korvet-sim did not start: $(cat sim.err)"
  sleep 0.05
done
# STAV MECHANISMU, a key for its page, KONEC PROGRAMU.
printf '\033[B\033[B\033[B\033[B\r \033[A\r' |
  KORVET_SCREEN=headless KORVET_COM1=COM1 pelikan >pelikan.out || fail "pelikan failed"
grep -q 'MechReply' sim.log || fail "the simulator was not asked for the mechanisms"
[ -s SOUSTRUH.MP_ ] || fail "pelikan wrote no reduced map"
echo "run_tree: the demo's steps ran from $TREE"
