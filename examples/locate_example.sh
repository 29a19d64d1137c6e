#!/bin/sh
# The located example: SEGLOC places the example program's code in the EPROM
# image and its data in the RAM image and writes the symbol map; SUMKA builds
# the EPROM with its checksum from SEGLOC's image. Each result is checked
# against what the inputs say independently of the programs (the relocation
# table read from the executable, the offsets read from the assembler's
# listing, the sum recomputed from the image's bytes), and what was placed
# where is printed. Exit code 1 on any difference.
#
#   examples/locate_example.sh BUILD-DIR OUT-DIR
set -eu
EXAMPLES=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "$1" && pwd)
OUT=$2
SEGLOC="$BUILD/locater/segloc"
SUMKA="$BUILD/eprom/sumka"
EXE="$BUILD/examples/soustruh.exe"
for f in "$SEGLOC" "$SUMKA" "$EXE"; do
  [ -f "$f" ] || { echo "locate_example: $f is not built" >&2; exit 1; }
done
mkdir -p "$OUT"
cp "$EXE" "$EXAMPLES/soustruh.map" "$EXAMPLES/soustruh.lst" "$EXAMPLES/segloc.cfg" \
  "$EXAMPLES/locate.cfg" "$EXAMPLES/soustruh.sum" "$OUT/"
cd "$OUT"

fail() { echo "locate_example: $*" >&2; exit 1; }
word_at() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }

"$SEGLOC" @locate || fail "segloc reported errors (see SOUSTRUH.LS2)"

# The EPROM image: the code segment's bytes of the executable's load image,
# with every segment word that the relocation table names set to its new
# value: the code's own segment (0000) to F010, DGROUP (0106) to 0800.
hdr=$(($(word_at soustruh.exe 8) * 16))
count=$(word_at soustruh.exe 6)
table=$(word_at soustruh.exe 24)
code_len=$((0x105D))
dd if=soustruh.exe of=expected.rom bs=1 skip="$hdr" count="$code_len" 2>/dev/null
i=0
while [ "$i" -lt "$count" ]; do
  ofs=$(word_at soustruh.exe $((table + 4 * i)))
  seg=$(word_at soustruh.exe $((table + 4 * i + 2)))
  at=$((seg * 16 + ofs))
  old=$(word_at soustruh.exe $((hdr + at)))
  case $old in
    0) new=$((0xF010)) ;;
    262) new=$((0x0800)) ;;
    *) fail "relocation $i points at the unexpected segment value $old" ;;
  esac
  printf "$(printf '\\%03o\\%03o' $((new % 256)) $((new / 256)))" |
    dd of=expected.rom bs=1 seek="$at" conv=notrunc 2>/dev/null
  i=$((i + 1))
done
cmp -s expected.rom SOUSTRUH.ROM || fail "SOUSTRUH.ROM is not the relocated code segment"
rm expected.rom
# The RAM image: the data segment, 83h bytes that the program clears itself.
[ "$(wc -c <SOUSTRUH.RAM | tr -d ' ')" -eq $((0x83)) ] || fail "SOUSTRUH.RAM is not 83h bytes"
[ -z "$(od -An -v -tx1 SOUSTRUH.RAM | tr -d ' 0\n')" ] || fail "SOUSTRUH.RAM is not all zero"

# The symbol map: every variable of the data segment, at the RAM segment
# 0800 and the offset the assembler's listing gives it.
grep -q "MODULE = SOUSTRUH" SOUSTRUH.MP2 || fail "SOUSTRUH.MP2 has no module SOUSTRUH"
vars=0
for name in VSTUP1 VYSTUP1 STAV T_HYDR T_MAZ C_MAZ C_KUSY REV_POLOHA AKTUAL_LINE MAZANI REVOLVER; do
  ofs=$(tr -d '\r' <soustruh.lst | awk -v n="$name" '$1 == n && $3 ~ /^DATAROZ:/ { split($3, a, ":"); print a[2] }')
  [ -n "$ofs" ] || fail "soustruh.lst does not list $name"
  grep -q "^0800H   ${ofs}H  SYM  $name" SOUSTRUH.MP2 || fail "SOUSTRUH.MP2 lacks $name at 0800:$ofs"
  vars=$((vars + 1))
done

"$SUMKA" @soustruh.sum >/dev/null || fail "sumka reported errors"
cmp -s -i 256:0 -n "$code_len" SOUSTRUH.EPR SOUSTRUH.ROM || fail "SOUSTRUH.EPR does not hold SOUSTRUH.ROM at 100h"
size=$(wc -c <SOUSTRUH.EPR | tr -d ' ')
summed=$(word_at SOUSTRUH.EPR $((size - 4)))
sum=$(word_at SOUSTRUH.EPR $((size - 2)))
again=$(od -An -v -tu1 -N "$summed" SOUSTRUH.EPR | awk '{ for (i = 1; i <= NF; i++) s += $i } END { print s % 65536 }')
[ "$again" -eq "$sum" ] || fail "checksum $sum of SOUSTRUH.EPR, recomputed $again"

echo "SEGLOC placed (segment map of SOUSTRUH.MP2: target start, stop, length, name, class):"
tr -d '\r' <SOUSTRUH.MP2 | awk '/^ Start/ { on = 1; next } on && /^ [0-9A-F]/ { print "  " $0 } on && /^$/ && n++ { exit }'
echo "  SOUSTRUH.ROM: CODE4 for the EPROM at F000:0100, $count segment words relocated (verified)"
echo "  SOUSTRUH.RAM: DGROUP (DATA1, DATAROZ) for the RAM at 0800:0000 (verified)"
printf '  SOUSTRUH.MP2: %d symbols for PELIKAN, %d variables checked against the listing, e.g.\n' \
  "$(grep -c '  SYM  ' SOUSTRUH.MP2)" "$vars"
tr -d '\r' <SOUSTRUH.MP2 | grep -E 'SYM  (VSTUP1|STAV|C_KUSY|PIS_INIT_ROM)$' | sed 's/^/    /'
printf 'SUMKA: SOUSTRUH.EPR %d bytes (%04Xh), the program at 0100h; checksum %04Xh over %d bytes at %04Xh (verified)\n' \
  "$size" "$size" "$sum" "$summed" $((size - 2))
