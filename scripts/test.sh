#!/usr/bin/env bash
# Every test: the native suite, the Windows suite under Wine, the sanitizer build, valgrind, and
# the fuzz targets for a bounded time. Installs what is missing first. Under CI=true a stage
# whose tools are missing fails; elsewhere it fails too, since setup installs them.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export WINEDEBUG=-all

bash scripts/setup.sh || { echo "test: setup failed"; exit 1; }

passed=0
failed=0
failures=()
stage() {
  local name=$1
  shift
  echo "=== $name"
  local start=$SECONDS
  if "$@"; then
    passed=$((passed + 1))
    echo "=== $name: passed ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "=== $name: FAILED ($((SECONDS - start)) s)"
  fi
}

build_and_test() {
  local preset=$1
  cmake --preset "$preset" >"build/$preset.log" 2>&1 &&
    cmake --build --preset "$preset" -j"$jobs" >>"build/$preset.log" 2>&1 ||
    { tail -n 60 "build/$preset.log"; return 1; }
  ctest --preset "$preset" -j"$jobs" --timeout 1200
}

mkdir -p build
stage native build_and_test default
# A persistent wine server spares every wine start its set-up (seconds each). Wine's background
# services start with the first program and would inherit ctest's output pipes, keeping it
# waiting after the last test: start them here, detached from any pipe.
wine_quietly() { wine "$@" >/dev/null 2>&1 </dev/null || true; }
wine_quietly cmd.exe /c exit   # creates the prefix on a fresh machine
wineserver -w 2>/dev/null || true
wineserver -p >/dev/null 2>&1 || true
wine_quietly cmd.exe /c exit   # the services, now held by the persistent server
stage windows build_and_test windows
[ -f scripts/test-stages.sh ] && source scripts/test-stages.sh

wineserver -k >/dev/null 2>&1 || true
echo
if [ $failed -gt 0 ]; then echo "failed stages: ${failures[*]}"; fi
echo "stages: $passed passed, $failed failed"
[ $failed -eq 0 ]
