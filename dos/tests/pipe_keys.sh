#!/bin/sh
# Keys from a pipe: decoded like a terminal's, a lone ESC at the end is the
# Esc key, and a pipe that runs dry while a key is awaited ends the program.
set -u
BIN=$1
check() {  # check <input> <expected output> <expected exit>
  out=$(printf "$1" | "$BIN" 2>/tmp/pipe_keys_err_$$)
  rc=$?
  err=$(cat /tmp/pipe_keys_err_$$)
  rm -f /tmp/pipe_keys_err_$$
  [ "$out" = "$2" ] || { echo "FAIL: '$1' gave '$out', not '$2'"; exit 1; }
  [ "$rc" = "$3" ] || { echo "FAIL: '$1' exit $rc, not $3"; exit 1; }
  if [ "$3" = 1 ]; then
    [ "$err" = "$(basename "$BIN"): no more keys: the keyboard input has ended" ] || { echo "FAIL: stderr '$err'"; exit 1; }
  fi
}
check '\033[A\033OP\r\033xq' '0 72 0 59 13 0 45 ' 0
check '\033[1;5D\033' '0 115 27 ' 1
check '' '' 1
echo "pipe keys: ok"
