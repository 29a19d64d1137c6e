# What the tests that run PELIKAN in tmux share. The test sets SOCK (its
# tmux server) and, for `wait_for log`, LOG (a file to search). Every step
# waits on what shows, up to 15 s, never on a fixed sleep alone.
tm() { tmux -L "$SOCK" "$@"; }
row() { tm capture-pane -p | sed -n "$1p"; }
# wait_for file <path>    the file is there and holds something
#          exists <path>  the path is there (a link to a pseudo-terminal)
#          pane <regex>   the pane shows it
#          gone <regex>   the pane no longer shows it
#          log <regex>    $LOG holds it
wait_for() {
  i=0
  while [ $i -lt 300 ]; do
    case $1 in
      file) [ -s "$2" ] && return 0 ;;
      exists) [ -e "$2" ] && return 0 ;;
      pane) tm capture-pane -p | grep -q -- "$2" && return 0 ;;
      gone) tm capture-pane -p | grep -q -- "$2" || return 0 ;;
      log) grep -q -- "$2" "$LOG" 2>/dev/null && return 0 ;;
    esac
    sleep 0.05
    i=$((i + 1))
  done
  return 1
}

# The way out of an end-to-end script: its tmux server, the simulator it
# started ($SIM_PID), a SERLINK it started ($SERLINK, serving COM1 from the
# runtime directory $T/run.d) and its work directory $T. fail also shows the
# screen, the end of the simulator's log and what the simulator said.
cleanup() {
  tm kill-server 2>/dev/null
  [ -n "${SERLINK:-}" ] && XDG_RUNTIME_DIR=$T/run.d "$SERLINK" --stop COM1 >/dev/null 2>&1
  [ -n "${SIM_PID:-}" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  rm -rf "$T"
}
fail() {
  echo "FAIL: $*"
  tm capture-pane -p 2>/dev/null
  echo "-- simulator log (end):"; tail -20 "$T/sim.log" 2>/dev/null
  echo "-- simulator:"; cat "$T/sim.err" 2>/dev/null
  cleanup
  exit 1
}
