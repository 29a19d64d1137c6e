#!/bin/sh
# check-pages.sh PROGRAM... : every program has its page man/PROGRAM.1, every
# page of man/ passes groff's warnings (-ww) without a word, and has the
# sections an engineer looks for.
set -u
cd "$(dirname "$0")"
command -v groff >/dev/null 2>&1 || { echo "SKIPPED: groff is not installed (scripts/install-deps installs it)"; exit 0; }
status=0
for program in "$@"; do
  [ -f "$program.1" ] || { echo "$program has no manual page man/$program.1"; status=1; }
done
for page in *.[1-8]; do
  out=$(groff -ww -z -man "$page" 2>&1)
  if [ -n "$out" ]; then
    echo "$page: groff warns:"
    echo "$out"
    status=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    case $page in *.7) [ "$section" = SYNOPSIS ] && continue ;; esac
    grep -q "^\.SH \"\{0,1\}$section\"\{0,1\}\$" "$page" || { echo "$page: no section $section"; status=1; }
  done
done
exit $status
