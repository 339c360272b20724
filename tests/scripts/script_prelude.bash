# Sourced by the command-line checks, with the check's own arguments: BIN_DIR SYSTEM_NAME.
# Sets bin_dir, system, tool (xbmtool, or xbmtool.exe in wine for SYSTEM_NAME Windows) and
# python (the system's, which has Pillow); makes a scratch directory $work, removed at exit, and
# enters it; and gives fail(), which counts $failures, and check(). (Not named *.sh: it is no
# check itself.)
bin_dir=$(cd "$1" && pwd)
system=${2:-Linux}
if [ "$system" = Windows ]; then
  tool=(wine "$bin_dir/xbmtool.exe")
  export WINEDEBUG=-all
else
  tool=("$bin_dir/xbmtool")
fi
python=/usr/bin/python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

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
