#!/bin/sh
# SEGLOC's benchmark: a generated 1 MiB executable (fasm) with 64 segments of
# 16 KiB and 8191 relocation entries, located into 4 output images of 16
# segments each, with the symbol map of a listing of 20,000 symbols; against
# copying the executable, the images and the listing with cat into one file.
# Both run as whole processes, in turn, ROUNDS times each (default 30); the
# report is the median time of each and their ratio, and SEGLOC's peak memory
# for this executable and for one of a quarter of its size.
# Targets: SEGLOC within 5 times the copy; peak memory below 8 MB and the
# same for both executables.
#
#   bench/segloc_locate.sh [build-dir]      (default: build)
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${1:-build}
case $BUILD in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
SEGLOC="$BUILD/locater/segloc"
ROUNDS=${ROUNDS:-30}
[ -x "$SEGLOC" ] || { echo "bench: $SEGLOC is not built" >&2; exit 1; }
command -v fasm >/dev/null || { echo "bench: fasm is not installed (scripts/install-deps)" >&2; exit 1; }

WORK=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
[ -n "${KEEP:-}" ] && echo "bench: the files stay in $WORK"
cd "$WORK"

# An executable of SEGS segments of 16 KiB; each holds 128 segment words that
# name other segments (the first one 127), the rest a byte pattern. Its map
# (six-digit addresses, as a start word must begin with a digit), and a user
# control file that lays 16 segments one after another into each output image.
make_case() { # dir segs
  mkdir -p "$1"
  awk -v segs="$2" 'BEGIN {
    print "format MZ"; print "entry S00:0"
    for (s = 0; s < segs; s++) {
      printf "segment S%02d use16\n", s
      n = (s == 0) ? 127 : 128
      for (i = 0; i < n; i++) printf "  dw S%02d\n", (s * 7 + i * 13) % segs
      print "  times 16384-$ db (($ * 7) and 0FFh)"
    }
  }' >"$1/gen.asm"
  fasm -m 262144 "$1/gen.asm" "$1/BENCH.EXE" >/dev/null
  awk -v segs="$2" 'BEGIN {
    printf "\r\n Start   Stop    Length  Name               Class\r\n\r\n"
    for (s = 0; s < segs; s++)
      printf " %06XH %06XH 004000H S%02d                DATA\r\n", s * 16384, s * 16384 + 16383, s
    printf "\r\nProgram entry point at 0000:0000\r\n"
  }' >"$1/BENCH.MAP"
  printf '_CFG\r\nPATHTEMP("")\r\nMAPSTART("Start", "Stop", "Length", "Name", "Class")\r\nMAPSTOP("Program")\r\n' >"$1/SEGLOC.CFG"
  awk -v segs="$2" 'BEGIN {
    printf "USE\r\nFILEEXE(\"BENCH.EXE\")\r\nFILEMAP(\"BENCH.MAP\")\r\nFILEMP2(\"BENCH.MP2\")\r\nFILELIST(\"BENCH.LST\")\r\n"
    per = segs / 4
    for (f = 0; f < 4; f++) {
      printf "FILEOUT(\"OUT%d.BIN\")\r\n", f
      for (s = f * per; s < (f + 1) * per; s++) printf "GROUP(NEXT, S%02d)\r\n", s
    }
  }' >"$1/LOCATE.CFG"
}

# The listing: a few source lines, then the symbol table of 20,000 symbols
# over pages of 50, of every kind the map reads.
awk 'BEGIN {
  printf "\fTurbo Assembler\t Version 3.1\t    12/20/26 10:00:00\t    Page 1\r\nBENCH.ASM\r\n\r\n"
  for (i = 1; i <= 200; i++) printf "%7d  %04X\t\t     MOV AX,BX\r\n", i, i * 2
  page = 2
  printf "\fTurbo Assembler\t Version 3.1\t    12/20/26 10:00:00\t    Page %d\r\nSymbol Table\r\n\r\n", page++
  for (n = 0; n < 20000; n++) {
    if (n % 50 == 0)
      printf "\fTurbo Assembler\t Version 3.1\t    12/20/26 10:00:00\t    Page %d\r\nSymbol Table\r\n\r\nSymbol Name\t\t\t  Type\t Value\r\n\r\n", page++
    k = n % 10
    if (k < 4) printf "VAR%05d\t\t\t  Byte\t S%02d:%04X\r\n", n, n % 64, n % 16384
    else if (k < 6) printf "WVAR%05d\t\t\t  Word\t S%02d:%04X\r\n", n, n % 64, n % 16384
    else if (k < 8) printf "LBL%05d\t\t\t  Near\t S%02d:%04X\r\n", n, n % 64, n % 16384
    else if (k < 9) printf "NUM%05d\t\t\t  Number %04X\r\n", n, n
    else printf "TXT%05d\t\t\t  Text\t \"V %d\"\r\n", n, n
  }
  printf "\r\nGroups & Segments\t\t  Bit Size Align  Combine Class\r\n\r\n"
}' >BENCH.LST

make_case big 64
make_case quarter 16
cp BENCH.LST big/
cp BENCH.LST quarter/

run_segloc() { (cd big && "$SEGLOC" @LOCATE >/dev/null); }
run_cat() { cat big/BENCH.EXE big/OUT0.BIN big/OUT1.BIN big/OUT2.BIN big/OUT3.BIN big/BENCH.LST >COPY.BIN; }

run_segloc || { echo "bench: segloc reported errors:" >&2; head -30 big/BENCH.LS2 >&2; exit 1; }
for f in 0 1 2 3; do
  [ "$(wc -c <big/OUT$f.BIN | tr -d ' ')" -eq 262144 ] || { echo "bench: OUT$f.BIN is not 256 KiB" >&2; exit 1; }
done
syms=$(grep -c '  SYM  ' big/BENCH.MP2)
[ "$syms" -eq 16000 ] || { echo "bench: the map holds $syms address symbols, not 16000" >&2; exit 1; }
run_cat

: >segloc.times
: >cat.times
r=0
while [ $r -lt "$ROUNDS" ]; do
  t0=$(date +%s%N); run_segloc; t1=$(date +%s%N); run_cat; t2=$(date +%s%N)
  echo $((t1 - t0)) >>segloc.times
  echo $((t2 - t1)) >>cat.times
  r=$((r + 1))
done

peak() { (cd "$1" && /usr/bin/time -f %M "$SEGLOC" @LOCATE 2>&1 >/dev/null | tail -1); }
kb_big=$(peak big)
kb_quarter=$(peak quarter)

median() { sort -n "$1" | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
ms=$(median segloc.times)
mc=$(median cat.times)
awk -v s="$ms" -v c="$mc" -v n="$ROUNDS" -v kb="$kb_big" -v kq="$kb_quarter" 'BEGIN {
  printf "segloc: 1 MiB, 64 segments, 8191 relocations into 4 images, map of 20,000 symbols   median %.2f ms\n", s / 1e6
  printf "cat:    the executable, the 4 images and the listing into one file                 median %.2f ms\n", c / 1e6
  printf "ratio segloc/cat: %.2f (target: 5 or less; %d rounds each)\n", s / c, n
  printf "peak memory: %.1f MB for 1 MiB, %.1f MB for 256 KiB (target: below 8 MB, not growing)\n", kb / 1024, kq / 1024
  exit (s / c <= 5 && kb < 8192 && kb <= kq * 1.1 + 256) ? 0 : 1
}'
