#!/bin/sh
# install_test.sh install|package BUILD VERSION: the installed tree runs.
#   install  `make install`'s rules staged with DESTDIR, the demo's steps run
#            from there, then the uninstall leaves nothing behind
#   package  the Debian package built by CPack, its name and dependencies
#            checked, unpacked with dpkg-deb -x and the demo's steps run from
#            there
set -eu
mode=$1
BUILD=$(cd "$2" && pwd)
VERSION=$3
SCRIPTS=$(cd "$(dirname "$0")" && pwd)
SCRATCH="$BUILD/${mode}_test"
fail() { echo "install_test: $*" >&2; exit 1; }
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"

case $mode in
  install)
    # Its own component manifest, so the engineer's `make uninstall` list stays.
    DESTDIR="$SCRATCH/stage" cmake --install "$BUILD" --component Unspecified \
      --prefix /usr/local >"$SCRATCH/install.log" 2>&1 || { cat "$SCRATCH/install.log"; fail "install failed"; }
    sh "$SCRIPTS/run_tree.sh" "$SCRATCH/stage/usr/local" "$SCRATCH/work"
    cmake -DMANIFEST="$BUILD/install_manifest_Unspecified.txt" -DDESTDIR="$SCRATCH/stage" -P "$SCRIPTS/../../cmake/uninstall.cmake" \
      >"$SCRATCH/uninstall.log" 2>&1 || { cat "$SCRATCH/uninstall.log"; fail "uninstall failed"; }
    left=$(cd "$SCRATCH/stage" && find . ! -type d)
    [ -z "$left" ] || fail "uninstall left: $left"
    [ ! -e "$SCRATCH/stage/usr/local/share/korvet-pis" ] || fail "uninstall left share/korvet-pis/"
    ;;
  package)
    command -v dpkg-deb >/dev/null 2>&1 || { echo "SKIPPED: no dpkg-deb"; exit 0; }
    (cd "$BUILD" && cpack -G DEB -B "$SCRATCH" >"$SCRATCH/cpack.log" 2>&1) ||
      { cat "$SCRATCH/cpack.log"; fail "cpack failed"; }
    deb="$SCRATCH/korvet-pis_${VERSION}_$(dpkg --print-architecture).deb"
    [ -f "$deb" ] || fail "no $(basename "$deb"); cpack wrote: $(ls "$SCRATCH")"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "$depends" | grep -q 'libncurses' || fail "the package does not depend on ncurses: $depends"
    [ "$(dpkg-deb -f "$deb" Package)" = korvet-pis ] || fail "the package is not named korvet-pis"
    dpkg-deb -x "$deb" "$SCRATCH/root"
    sh "$SCRIPTS/run_tree.sh" "$SCRATCH/root/usr" "$SCRATCH/work"
    ;;
  *) fail "mode is install or package, not $mode" ;;
esac
rm -rf "$SCRATCH"
