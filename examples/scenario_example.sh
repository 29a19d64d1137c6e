#!/bin/sh
# The example program at the desk: KALORA compiles soustruh.pis, SEGLOC
# gives its symbol map (as locate_example.sh does), and korvet-sim runs the
# scenario soustruh.scn on the two without a serial line: every expectation
# must hold. The JUnit file of the run stays in OUT-DIR.
#
#   examples/scenario_example.sh BUILD-DIR OUT-DIR
set -eu
EXAMPLES=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "$1" && pwd)
OUT=$2
rm -rf "$OUT"
mkdir -p "$OUT"
sh "$EXAMPLES/locate_example.sh" "$BUILD" "$OUT/located" >/dev/null
cp "$EXAMPLES/soustruh.pis" "$OUT/"
(cd "$OUT" && "$BUILD/compiler/kalora" soustruh.pis >/dev/null) || {
  echo "scenario_example: kalora reported errors" >&2
  exit 1
}
exec "$BUILD/sim/korvet-sim" --fast --scenario "$EXAMPLES/soustruh.scn" \
  --junit "$OUT/soustruh.xml" "$OUT/SOUSTRUH.LS1" "$OUT/located/SOUSTRUH.MP2"
