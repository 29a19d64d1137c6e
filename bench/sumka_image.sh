#!/bin/sh
# SUMKA's image benchmark: a 1 MiB image built from 16 fragments of 64 KiB
# and summed over its whole length, against copying the same 16 fragments
# with cat into one file. Both run as whole processes, in turn, ROUNDS times
# each (default 30); the report is the median time of each and their ratio.
# Target: SUMKA within 3 times the copy.
#
#   bench/sumka_image.sh [build-dir]      (default: build)
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${1:-build}
case $BUILD in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
SUMKA="$BUILD/eprom/sumka"
ROUNDS=${ROUNDS:-30}
[ -x "$SUMKA" ] || { echo "bench: $SUMKA is not built" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

{
  printf 'FILEEPROM("IMAGE.BIN")\r\n'
  i=0
  while [ $i -lt 16 ]; do
    f=$(printf 'F%02d.BIN' $i)
    head -c 65536 /dev/urandom >"$f"
    printf 'FILEFRAGMENT("%s")\r\n' "$f"
    i=$((i + 1))
  done
  printf 'CLOSEEPROM\r\nOPENFILESUM("IMAGE.BIN")\r\nMAKESUMV1(0, 0, 100000, 100002)\r\nCLOSEFILESUM\r\n'
} >image.cfg

now() { date +%s%N; }
run_sumka() { "$SUMKA" @image.cfg >/dev/null; }
run_cat() { cat F00.BIN F01.BIN F02.BIN F03.BIN F04.BIN F05.BIN F06.BIN F07.BIN \
  F08.BIN F09.BIN F10.BIN F11.BIN F12.BIN F13.BIN F14.BIN F15.BIN >COPY.BIN; }

run_sumka
run_cat
cmp -s -n 1048576 IMAGE.BIN COPY.BIN || { echo "bench: the image is not the fragments' bytes" >&2; exit 1; }

: >sumka.times
: >cat.times
r=0
while [ $r -lt "$ROUNDS" ]; do
  t0=$(now); run_sumka; t1=$(now); run_cat; t2=$(now)
  echo $((t1 - t0)) >>sumka.times
  echo $((t2 - t1)) >>cat.times
  r=$((r + 1))
done

median() { sort -n "$1" | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
ms=$(median sumka.times)
mc=$(median cat.times)
awk -v s="$ms" -v c="$mc" -v n="$ROUNDS" 'BEGIN {
  printf "sumka: 1 MiB image from 16 fragments, summed   median %.2f ms\n", s / 1e6
  printf "cat:   the same 16 fragments into one file    median %.2f ms\n", c / 1e6
  printf "ratio sumka/cat: %.2f (target: 3 or less; %d rounds each)\n", s / c, n
  exit (s / c <= 3) ? 0 : 1
}'
