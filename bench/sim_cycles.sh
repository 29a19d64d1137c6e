#!/bin/sh
# korvet-sim's executor: cycles per second of the example program and of a
# generated 10,000-line program in --fast mode (a scenario that only sets
# its length), against cat reading the program's listing once per cycle,
# in turn, ROUNDS times each (default 5); the report is the median time of
# each, the cycles per second and the ratio. Target: the 10,000-line
# program at more than 1,000 cycles per second (the script fails below it).
#
#   bench/sim_cycles.sh [build-dir]      (default: build)
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${1:-build}
case $BUILD in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
SIM="$BUILD/sim/korvet-sim"
KALORA="$BUILD/compiler/kalora"
ROUNDS=${ROUNDS:-5}
for f in "$SIM" "$KALORA"; do
  [ -x "$f" ] || { echo "bench: $f is not built" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# The big program: rungs, a counter, a timer and a jump per block, a
# mechanism once, the sections every program has; 10,000 lines or a few
# more.
{
  cat <<'HEAD'
; generated benchmark program for korvet-sim
	DATA
IN1:	DFM	A1,A2,A3,A4,A5,A6,A7,A8
OUT1:	DFM	B1,B2,B3,B4,B5,B6,B7,B8
FLG:	DFM	F1,F2,F3,F4,F5,F6,F7,F8
CNT:	DS	2
VB:	DS	1
T1:	DS	1
TM1:	DS	2
	START
	PIS_INIT
	MECH_INIT	MECH1
	PIS_INIT_END
	PIS_CLEAR
	PIS_CLEAR_END
	PIS_HALT
	PIS_HALT_END
	DEBUG	ON
	VSTUP
	INP	80H,IN1
	VSTUP_END
	PRIPRAVNE_FUNKCE
	PRIPRAVNE_FUNKCE_END
	ZAVERECNE_FUNKCE
	ZAVERECNE_FUNKCE_END
	PROVOZ_VYSTUP
	LDR	A8
	FL1	1,MECH1
	MECH_BEGIN	MECH1
	BEX
	FL	1,F8
	TIM	TM1,50
	FL	0,F8
	MECH_END
HEAD
  lines=39
  k=0
  while [ $lines -lt 9997 ]; do
    cat <<BLOCK
; block $k
	LDR	A1
	LA	-A2
	LO	F1
	WR	B1
	LDR	A3
	LO	B1
	LA	-F2
	WR	F3
	LDR	F3
	FL1	1,F4
	LDR	A4
	FL1	0,F4
	LOD	WORD.CNT
	AD	CNST.1
	STO	WORD.CNT
	GE	CNST.1000
	JL0	S$k
	LOD	0
	STO	WORD.CNT
S$k:
	LDR	F4
	LA	A5
	LOD	CNST.20
	TM	BYTE.T1
	WR	B2
	LOD	BYTE.VB
	INR
	STO	BYTE.VB
BLOCK
    lines=$((lines + 29))
    k=$((k + 1))
  done
  printf '\tOUTP\t82H,OUT1\n\tPROVOZ_VYSTUP_END\n\tSTOP\n'
} >big.pis
"$KALORA" big.pis >kalora.out || { cat kalora.out >&2; echo "bench: kalora failed" >&2; exit 1; }
cp "$ROOT/examples/soustruh.pis" .
"$KALORA" soustruh.pis >kalora.out || { cat kalora.out >&2; echo "bench: kalora failed" >&2; exit 1; }
MAP="$ROOT/debugger/tests/testdata/startup/soustruh/SOUSTRUH.MP2"

# name listing map cycles
BIG_CYCLES=${BIG_CYCLES:-5000}
EX_CYCLES=${EX_CYCLES:-50000}
# The cycle is written down, so the scenario's end gives the cycles run.
CYCLE_MS=20
printf 'cycle %d\nat 1 s set A1 1\nat 2 s set A3 1\nend %d ms\n' $CYCLE_MS \
  $((BIG_CYCLES * CYCLE_MS)) >big.scn
printf 'cycle %d\nat 0 s set NOUZ_OK 1\nend %d ms\n' $CYCLE_MS $((EX_CYCLES * CYCLE_MS)) >example.scn

now() { date +%s%N; }
median() { sort -n "$1" | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
# The baseline: the listing's text read once per cycle.
run_cat() { yes "$1" | head -n "$2" | xargs cat >/dev/null; }

fail=0
bench() {  # name listing scenario cycles [map]
  name=$1 listing=$2 scenario=$3 cycles=$4 map=${5:-}
  "$SIM" --fast --scenario "$scenario" "$listing" $map >sim.out 2>sim.err || {
    cat sim.out sim.err >&2
    echo "bench: korvet-sim failed on $name" >&2
    exit 1
  }
  : >sim.times
  : >cat.times
  r=0
  while [ $r -lt "$ROUNDS" ]; do
    t0=$(now); "$SIM" --fast --scenario "$scenario" "$listing" $map >/dev/null 2>&1
    t1=$(now); run_cat "$listing" "$cycles"; t2=$(now)
    echo $((t1 - t0)) >>sim.times
    echo $((t2 - t1)) >>cat.times
    r=$((r + 1))
  done
  awk -v s="$(median sim.times)" -v c="$(median cat.times)" -v n="$cycles" -v name="$name" \
    -v lines="$(grep -c '' "$listing")" 'BEGIN {
    printf "%s (%d listing lines), %d cycles:\n", name, lines, n
    printf "  korvet-sim --fast   median %8.1f ms   %9.0f cycles/s\n", s / 1e6, n / (s / 1e9)
    printf "  cat of the listing, once a cycle   median %8.1f ms\n", c / 1e6
    printf "  ratio korvet-sim/cat: %.2f\n", s / c
  }'
  cps=$(awk -v s="$(median sim.times)" -v n="$cycles" 'BEGIN { printf "%d", n / (s / 1e9) }')
}
bench "example soustruh.pis" SOUSTRUH.LS1 example.scn "$EX_CYCLES" "$MAP"
bench "generated big.pis" BIG.LS1 big.scn "$BIG_CYCLES"
if [ "$cps" -le 1000 ]; then
  echo "target missed: the 10,000-line program at $cps cycles/s, not more than 1,000"
  fail=1
else
  echo "target met: the 10,000-line program at $cps cycles/s (more than 1,000; $ROUNDS rounds each)"
fi
exit $fail
