# The set-up of every shell check, sourced first with the check's own arguments: BIN_DIR
# SYSTEM_NAME (as tests/CMakeLists.txt passes them; the valgrind stage of scripts/test.sh passes a
# BIN_DIR whose xbmtool is a script that runs the real one under memcheck). It sets
#
#   scripts, source_dir  this folder and the project's root
#   bin_dir, system      the build's binaries (an absolute path) and Linux or Windows
#   tool                 the command that runs xbmtool: xbmtool, or xbmtool.exe in wine for Windows
#   tool_binary          the executable itself: under memcheck the one beside the module that
#                        BIN_DIR's links lead to
#   memcheck, sanitizer  1 when xbmtool runs under memcheck, or is built with AddressSanitizer
#   light                1 under memcheck, where every run is slow: the checks run fewer cases
#   python               the system's interpreter, which has Pillow
#   work                 a scratch directory, entered here and removed at exit, after on_exit(),
#                        which a check redefines to undo what it mounted or started
#
# and gives fail(), which counts $failures; missing(), for what cannot be made on this machine,
# which fails under CI=true and otherwise adds the case to $skipped; and check(). (Not named *.sh:
# it is no check itself.)
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$scripts/../.." && pwd)
bin_dir=$(cd "$1" && pwd)
system=${2:-Linux}
if [ "$system" = Windows ]; then
  tool=(wine "$bin_dir/xbmtool.exe")
  tool_binary=$bin_dir/xbmtool.exe
  export WINEDEBUG=-all
else
  tool=("$bin_dir/xbmtool")
  tool_binary=$bin_dir/xbmtool
fi
memcheck=0
sanitizer=0
if [ "$system" != Windows ]; then
  if [ "$(head -c 2 "$tool_binary" 2>/dev/null)" = '#!' ]; then
    memcheck=1
    tool_binary=$(dirname "$(realpath "$bin_dir/xbmfilter.so")")/xbmtool
  elif grep -qa __asan_init "$tool_binary" 2>/dev/null; then
    sanitizer=1
  fi
fi
light=$memcheck
python=/usr/bin/python3
[ -x "$python" ] || python=python3

failures=0
skipped=()
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
missing() {
  if [ "${CI:-}" = true ]; then fail "$1 (required under CI=true)"; else skipped+=("$1"); fi
}

work=$(mktemp -d)
on_exit() { :; }
trap 'on_exit; rm -rf "$work"' EXIT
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
