# Sourced by the command-line checks, with the check's own arguments: BIN_DIR SYSTEM_NAME.
# Sets scripts, bin_dir, system, tool and light and gives fail() and missing()
# (tool_command.bash); sets python (the system's, which has Pillow); makes a scratch directory
# $work, removed at exit, and enters it; and gives check(). (Not named *.sh: it is no check
# itself.)
source "$(dirname "${BASH_SOURCE[0]}")/tool_command.bash"
python=/usr/bin/python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# check STATUS PATTERN ARGS...: runs the tool with ARGS; its exit status must be STATUS and its
# standard output and error together must hold PATTERN (grep -E).
check() {
  local want_status=$1 pattern=$2
  shift 2
  local have status
  have=$("${tool[@]}" "$@" 2>&1 </dev/null)
  status=$?
  have=${have//$'\r'/}
  if [ "$status" -ne "$want_status" ]; then
    fail "xbmtool $*: have exit status $status, want $want_status ($have)"
  elif ! grep -qE -e "$pattern" <<<"$have"; then
    fail "xbmtool $*: have '$have', want /$pattern/"
  fi
}
