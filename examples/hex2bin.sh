#!/bin/sh
# hex2bin.sh IN.hex OUT.bin: the bytes of a readable fragment description
# (hexadecimal pairs; ";" to the end of the line is a comment). OUT appears
# whole or not at all.
set -eu
[ $# -eq 2 ] || { echo "usage: hex2bin.sh IN.hex OUT.bin" >&2; exit 2; }
tmp="$2.tmp$$"
trap 'rm -f "$tmp"' EXIT
sed 's/;.*//' "$1" | tr -s ' \t\r' '\n\n\n' | grep . | while read -r b; do
  case "$b" in
    [0-9A-Fa-f][0-9A-Fa-f]) ;;
    *) echo "hex2bin.sh: $1: '$b' is not a hexadecimal byte" >&2; exit 1 ;;
  esac
  printf "\\$(printf '%03o' "0x$b")"
done >"$tmp"
mv "$tmp" "$2"
trap - EXIT
