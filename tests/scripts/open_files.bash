# Sourced by the checks that stop xbmtool while it writes: what a running process holds open,
# and waiting for what it makes. (Not named *.sh: it is no check itself.)

# wait_for GLOB SECONDS: true once something matches GLOB, false when SECONDS have passed.
wait_for() {
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -le $deadline ]; do
    compgen -G "$1" >/dev/null && return 0
  done
  return 1
}

# Prints the size of the unnamed file (O_TMPFILE) in DIR that process PID holds open, and is
# true, once it holds one. /proc shows such a file as "DIR/#INODE (deleted)".
unnamed_file_size() {  # pid dir
  local dir found
  dir=$(realpath "$2")
  found=$(find /proc/"$1"/fd -mindepth 1 -lname "$dir/#* (deleted)" -print -quit 2>/dev/null)
  [ -n "$found" ] && stat -L -c %s "$found" 2>/dev/null
}

# wait_for_unnamed PID DIR SECONDS: true once the process holds an unnamed file in DIR.
wait_for_unnamed() {
  local deadline=$((SECONDS + $3))
  until unnamed_file_size "$1" "$2" >/dev/null; do
    [ $SECONDS -le $deadline ] && kill -0 "$1" 2>/dev/null || return 1
  done
}

# stop_in_unnamed PID DIR SECONDS: true once the process stands (SIGSTOP) with bytes in an
# unnamed file in DIR.
stop_in_unnamed() {
  local deadline=$((SECONDS + $3)) size
  while [ $SECONDS -le $deadline ] && kill -0 "$1" 2>/dev/null; do
    size=$(unnamed_file_size "$1" "$2") && [ "$size" -gt 0 ] || continue
    kill -STOP "$1" 2>/dev/null
    unnamed_file_size "$1" "$2" >/dev/null && return 0
    kill -CONT "$1" 2>/dev/null  # it was done with the file before it stood
  done
  return 1
}

# stop_in_staged PID GLOB SECONDS: true once the process stands (SIGSTOP) with bytes in the file
# staged by name that GLOB matches.
stop_in_staged() {
  local deadline=$((SECONDS + $3)) found
  while [ $SECONDS -le $deadline ] && kill -0 "$1" 2>/dev/null; do
    found=$(compgen -G "$2" | head -n 1)
    [ -n "$found" ] && [ -s "$found" ] || continue
    kill -STOP "$1" 2>/dev/null
    [ -e "$found" ] && return 0
    kill -CONT "$1" 2>/dev/null  # it was done with the file before it stood
  done
  return 1
}
