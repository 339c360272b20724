# Sourced by the command-line checks, with the check's own arguments: BIN_DIR SYSTEM_NAME. Sets
# scripts (this folder), bin_dir, system, tool (xbmtool, or xbmtool.exe in wine for SYSTEM_NAME
# Windows) and light (1 under memcheck, whose valgrind stage wraps xbmtool in a script and makes
# every run slow: the checks run fewer cases), and gives fail(), which counts $failures, and
# missing(), for what cannot be made on this machine: it fails under CI=true and otherwise adds
# the case to $skipped. (Not named *.sh: it is no check itself.)
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin_dir=$(cd "$1" && pwd)
system=${2:-Linux}
if [ "$system" = Windows ]; then
  tool=(wine "$bin_dir/xbmtool.exe")
  export WINEDEBUG=-all
else
  tool=("$bin_dir/xbmtool")
fi
light=0
[ "$(head -c 2 "$bin_dir/xbmtool" 2>/dev/null)" = '#!' ] && light=1

failures=0
skipped=()
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
missing() {
  if [ "${CI:-}" = true ]; then fail "$1 (required under CI=true)"; else skipped+=("$1"); fi
}
