#!/bin/sh
# standard_options.sh VERSION PROGRAM...: every program answers --version and
# --help as its first argument in the GNU form, with exit code 0, and only
# there: after the system's own first argument "/?" neither is taken.
set -u
VERSION=$1
shift
status=0
fail() { echo "standard_options: $*"; status=1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvet-options.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
for program in "$@"; do
  name=$(basename "$program")
  out=$("$program" --version </dev/null 2>&1)
  rc=$?
  [ "$rc" -eq 0 ] || fail "$name --version ended with exit code $rc"
  [ "$out" = "$name (KORVET PIS toolchain) $VERSION" ] || fail "$name --version says: $out"
  out=$("$program" --help </dev/null 2>&1)
  rc=$?
  [ "$rc" -eq 0 ] || fail "$name --help ended with exit code $rc"
  echo "$out" | head -1 | grep -q -i "^usage: $name" || fail "$name --help begins: $(echo "$out" | head -1)"
  echo "$out" | grep -q -- "--version" || fail "$name --help does not name --version"
  echo "$out" | grep -q "man $name" || fail "$name --help does not name its manual"
  # Not the first argument: the program's own command line, as before.
  out=$(KORVET_SCREEN=headless timeout 10 "$program" "/?" --version </dev/null 2>&1)
  case $out in *"(KORVET PIS toolchain)"*) fail "$name /? --version answered with the version" ;; esac
done
exit $status
