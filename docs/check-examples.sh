#!/bin/sh
# Every code example of the documentation is a test: this script runs them.
#
#   docs/check-examples.sh BUILD-DIR FILE...
#
# FILE is a Markdown page (docs/*.md) or a man page (man/*.1).
#
# Markdown: every fenced block (``` at the start of a line) carries an info
# string; its first word is the language (for the reader's highlighting), the
# second says what the test does with the block:
#
#   ```LANG file=NAME      the text is written to NAME in the page's work
#                          directory (a PIS source, a control file, a scenario)
#   ```sh run              a shell script, run with sh -e in the work
#                          directory; any failing command fails the example, so
#                          a script checks its results itself (cmp, grep, test)
#   ```sh run exit=N       the script must end with exit code N instead of 0
#   ```text output         what the run block before it prints (standard output
#                          and standard error together), compared line by line;
#                          a line "..." stands for any number of lines
#   ```pis compile         a PIS program: compiled by kalora as EXAMPLE.PIS,
#                          which must end with "Error: 0" and exit code 0
#   ```pis compile errors=N   ... with N errors and exit code 1
#   ```pis fragment        statements without a frame: compiled inside an empty
#                          program (DATA, START, PROVOZ_VYSTUP ... STOP, with
#                          every section) and must give no error
#   ```text listing        the check listing (.LS1) of the compile block before
#                          it, compared line by line ("..." as above)
#   ```text syntax         a syntax outline, not a program: not run
#
# A block without one of these words fails the check, so no example goes
# untested by mistake. The blocks of one page run in order in one work
# directory, which starts as the examples are installed: a copy of examples/
# with the built soustruh.exe, beside links "build" (BUILD-DIR) and "docs";
# the programs of the build are on PATH, so a page's commands read as an
# engineer types them in the examples.
#
# Man pages: each .EX/.EE block is a shell script run as a run block (roff
# requests dropped, \- \e \(aq \& \(dq unescaped) in the same work directory.
set -eu

[ $# -ge 2 ] || { echo "usage: $0 BUILD-DIR FILE..." >&2; exit 2; }
BUILD=$(cd "$1" && pwd)
shift
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
for d in compiler locater eprom debugger sim serial tools; do
  PATH="$BUILD/$d:$PATH"
done
export PATH
export KORVET_SCREEN=headless
unset KORVET_CFG_KEY VELO KORVET_WARNINGS KORVET_IMAGE_LIMIT || true

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/korvet-doc-examples.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT INT TERM
failures=0
examples=0

# Splits a page into numbered blocks: NNN.info (the info string, or "roff"
# for a man page's .EX block), NNN.body and NNN.line (where it starts).
split_markdown() {
  awk -v out="$2" '
    function close_block() { close(body); n++ }
    BEGIN { n = 1; inside = 0 }
    {
      sub(/\r$/, "")
      if (!inside && match($0, /^ *```+/)) {
        fence = substr($0, RSTART, RLENGTH); sub(/^ +/, "", fence)
        indent = RLENGTH - length(fence)
        info = substr($0, RSTART + RLENGTH); sub(/^ +/, "", info); sub(/ +$/, "", info)
        name = sprintf("%s/%03d", out, n); body = name ".body"
        printf "%s\n", info > (name ".info"); close(name ".info")
        printf "%d\n", NR > (name ".line"); close(name ".line")
        printf "" > body
        inside = 1; next
      }
      if (inside) {
        line = $0
        if (line ~ "^ *" fence "`*[ ]*$") { close_block(); inside = 0; next }
        for (i = 0; i < indent && substr(line, 1, 1) == " "; i++) line = substr(line, 2)
        print line >> body
      }
    }
    END { if (inside) { print "unclosed fence" > "/dev/stderr"; exit 1 } }
  ' "$1"
}

split_man() {
  awk -v out="$2" '
    BEGIN { n = 1; inside = 0 }
    {
      sub(/\r$/, "")
      if (!inside && $0 ~ /^\.EX/) {
        name = sprintf("%s/%03d", out, n); body = name ".body"
        printf "roff\n" > (name ".info"); close(name ".info")
        printf "%d\n", NR > (name ".line"); close(name ".line")
        printf "" > body
        inside = 1; next
      }
      if (inside && $0 ~ /^\.EE/) { close(body); n++; inside = 0; next }
      if (inside) {
        if ($0 ~ /^\.\\"/ || $0 ~ /^'\''\\"/) next
        if ($0 ~ /^\./) next
        line = $0
        gsub(/\\-/, "-", line); gsub(/\\\(aq/, "'\''", line); gsub(/\\\(dq/, "\"", line)
        gsub(/\\&/, "", line); gsub(/\\e/, "\\", line)
        print line >> body
      }
    }
    END { if (inside) { print "unclosed .EX" > "/dev/stderr"; exit 1 } }
  ' "$1"
}

fail() {
  echo "$page:$line: $*" >&2
  failures=$((failures + 1))
}

# Compares an output with the expected text; "..." lines match any lines.
matches() {
  awk -v want="$2" '
    BEGIN {
      while ((getline l < want) > 0) { sub(/\r$/, "", l); w[++nw] = l }
    }
    { sub(/\r$/, ""); got[++ng] = $0 }
    function m(i, j,   k) {
      if (i > nw) return j > ng
      if (w[i] == "...") {
        for (k = j; k <= ng + 1; k++) if (m(i + 1, k)) return 1
        return 0
      }
      if (j > ng || got[j] != w[i]) return 0
      return m(i + 1, j + 1)
    }
    END { exit m(1, 1) ? 0 : 1 }
  ' "$1"
}

FRAME_HEAD='        DATA
        START
        PIS_INIT
        PIS_INIT_END
        PIS_CLEAR
        PIS_CLEAR_END
        PIS_HALT
        PIS_HALT_END
        VSTUP
        VSTUP_END
        PRIPRAVNE_FUNKCE
        PRIPRAVNE_FUNKCE_END
        ZAVERECNE_FUNKCE
        ZAVERECNE_FUNKCE_END
        PROVOZ_VYSTUP'
FRAME_TAIL='        PROVOZ_VYSTUP_END
        STOP'

compile() { # compile FILE.PIS -> sets rc, leaves kalora's report in last.out
  rc=0
  (cd "$work" && kalora "$1") >"$blocks/last.out" 2>&1 || rc=$?
}

run_page() {
  page=$1
  line=1
  work="$SCRATCH/$(basename "$page").d/examples"
  blocks="$SCRATCH/$(basename "$page").blocks"
  mkdir -p "$work" "$blocks"
  cp -R "$SOURCE/examples/." "$work/"
  # The stand-in executable is built, not kept in examples/: the pages speak
  # of "examples/ after a build", which holds it.
  if [ -f "$BUILD/examples/soustruh.exe" ]; then cp "$BUILD/examples/soustruh.exe" "$work/"; fi
  ln -s "$BUILD" "$work/../build"
  ln -s "$SOURCE/docs" "$work/../docs"
  case $page in
    *.md) split_markdown "$page" "$blocks" || { fail "cannot read its blocks"; return; } ;;
    *) split_man "$page" "$blocks" || { fail "cannot read its .EX blocks"; return; } ;;
  esac
  last=none   # what the previous block was: run, compile or none
  for info_file in "$blocks"/[0-9][0-9][0-9].info; do
    [ -e "$info_file" ] || break
    n=${info_file%.info}
    line=$(cat "$n.line")
    set -- $(cat "$info_file")
    lang=${1:-}
    what=${2:-}
    arg=${3:-}
    [ "$lang" = roff ] && what=run
    case $what in
      file=*)
        cp "$n.body" "$work/${what#file=}"
        ;;
      run)
        examples=$((examples + 1))
        want=0
        case $arg in exit=*) want=${arg#exit=} ;; esac
        rc=0
        (cd "$work" && sh -e "$n.body") >"$blocks/last.out" 2>&1 </dev/null || rc=$?
        if [ "$rc" != "$want" ]; then
          fail "the example ended with exit code $rc, not $want:"
          sed 's/^/    /' "$blocks/last.out" >&2
        fi
        last=run
        ;;
      output)
        if [ "$last" != run ]; then
          fail "an output block that follows no run block"
        elif ! matches "$blocks/last.out" "$n.body"; then
          fail "the example printed something else; it printed:"
          sed 's/^/    /' "$blocks/last.out" >&2
        fi
        ;;
      compile|fragment)
        examples=$((examples + 1))
        if [ "$what" = fragment ]; then
          { printf '%s\n' "$FRAME_HEAD"; cat "$n.body"; printf '%s\n' "$FRAME_TAIL"; } \
            >"$work/EXAMPLE.PIS"
        else
          cp "$n.body" "$work/EXAMPLE.PIS"
        fi
        errors=0
        case $arg in errors=*) errors=${arg#errors=} ;; esac
        compile EXAMPLE.PIS
        want=0
        [ "$errors" -eq 0 ] || want=1
        if [ "$rc" != "$want" ] ||
          ! grep -q "^Error: *$errors\$" "$blocks/last.out"; then
          fail "kalora did not end with $errors errors and exit code $want (exit code $rc):"
          sed 's/^/    /' "$blocks/last.out" >&2
        fi
        last=compile
        ;;
      listing)
        if [ "$last" != compile ]; then
          fail "a listing block that follows no compile block"
        elif ! matches "$work/EXAMPLE.LS1" "$n.body"; then
          fail "the listing is another; kalora listed:"
          sed 's/^/    /' "$work/EXAMPLE.LS1" >&2
        fi
        ;;
      syntax) ;;
      *)
        fail "a code block without a test word (file=, run, output, compile, fragment, listing, syntax): '$lang $what'"
        ;;
    esac
  done
}

for page in "$@"; do
  run_page "$page"
done
echo "doc examples: $examples run, $failures failed"
[ "$failures" -eq 0 ]
