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
