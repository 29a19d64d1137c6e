#!/bin/sh
# The stand-ins for the outside tools must describe the compiler's output of
# soustruh.pis: every variable that SOUSTRUH.ASM declares in DATAROZ at the
# offset its declarations give it (a record variable and DB one byte, DW two,
# DUP their count), and DATAROZ's length in the linker map and in the
# executable's source. Exit code 1, naming the first difference, when
# soustruh.pis has changed and the stand-ins have not.
#
#   examples/check_standins.sh SOUSTRUH.ASM
set -eu
EXAMPLES=$(cd "$(dirname "$0")" && pwd)
ASM=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

fail() { echo "check_standins: $*" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# name offset, one a line, in the order of the declarations; "=END length".
tr -d '\r' <"$ASM" | awk '
  /^DATAROZ SEGMENT/ { on = 1; next }
  /^DATAROZ ENDS/ { printf "=END %04X\n", off; exit }
  !on || /^;/ || NF == 0 || $2 == "EQU" || $2 == "=" || $2 == "RECORD" { next }
  $1 == "DW" && $3 == "DUP" { off += 2 * $2; next }
  $2 ~ /^\?\?[0-9]+R$/ && $3 == "<>" { printf "%s %04X\n", $1, off; off += 1; next }
  $2 == "DB" && $3 == "?" { printf "%s %04X\n", $1, off; off += 1; next }
  $2 == "DW" && $3 == "?" { printf "%s %04X\n", $1, off; off += 2; next }
  $2 == "DB" && $4 == "DUP" { printf "%s %04X\n", $1, off; off += $3; next }
  { print "?UNKNOWN " $0; exit }
' >asm.vars
grep -q '^?UNKNOWN' asm.vars && fail "a declaration the check does not know: $(grep '^?UNKNOWN' asm.vars)"
length=$(awk '$1 == "=END" { print $2 }' asm.vars)
[ -n "$length" ] || fail "$ASM has no DATAROZ segment"

tr -d '\r' <"$EXAMPLES/soustruh.lst" |
  awk '$3 ~ /^DATAROZ:/ { split($3, a, ":"); print $1, a[2] }' | sort >lst.vars
grep -v '^=END' asm.vars | sort | diff - lst.vars >vars.diff ||
  fail "soustruh.lst and $ASM disagree on DATAROZ's variables (< the compiler's, > the listing's):
$(head -10 vars.diff)"

tr -d '\r' <"$EXAMPLES/soustruh.map" | grep -q " 0${length}H DATAROZ " ||
  fail "soustruh.map does not give DATAROZ the length ${length}H"
grep -q "db $((0x$length)) dup 0" "$EXAMPLES/soustruh_exe.asm" ||
  fail "soustruh_exe.asm does not give DATAROZ $((0x$length)) bytes"
echo "check_standins: the $(wc -l <lst.vars | tr -d ' ') variables of DATAROZ (${length}h bytes) agree"
