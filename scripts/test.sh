#!/usr/bin/env bash
# The test command. Installs what is missing, then runs the named stages in this order, or all of
# them (as CI does):
#
#   native    the native build (gcc) and its ctest: the GoogleTest runner and the shell checks
#   windows   the 32-bit Windows build (mingw-w64) and the same ctest under Wine
#   package   the .deb, .tar.gz and .zip made from those two builds, installed and run
#   sanitize  the clang build with AddressSanitizer and UndefinedBehaviorSanitizer: the whole
#             suite again, and the fuzz replays of the seed corpus and every saved crasher
#   valgrind  memcheck over the native runner and over every shell check's xbmtool, in parallel
#   fuzz      each libFuzzer target for XBM_FUZZ_SECONDS (60) seconds, the three at once
#   coverage  the module's line coverage reached by the seeds and the fuzz stage's corpora
#
#   bash scripts/test.sh                   everything
#   bash scripts/test.sh native valgrind   two stages; each builds what it needs
#
# Every build treats warnings as errors. A stage's log is under build/; its summary is printed.
set -uo pipefail
cd "$(dirname "$0")/.."
all_stages=(native windows package sanitize valgrind fuzz coverage)
jobs=$(nproc)
fuzz_seconds=${XBM_FUZZ_SECONDS:-60}
export WINEDEBUG=-all
asan_options=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-$asan_options:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

usage() {
  sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit "${1:-2}"
}
case ${1:-} in -h | --help) usage 0 ;; esac
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")
for s in "${stages[@]}"; do
  [[ " ${all_stages[*]} " == *" $s "* ]] || { echo "test: unknown stage '$s'"; usage 2; }
done

bash scripts/setup.sh || { echo "test: setup failed"; exit 1; }
mkdir -p build

# Configures and builds a preset, its log in build/PRESET.log; the log's end on failure.
build() {
  local preset=$1
  cmake --preset "$preset" -DXBM_WERROR=ON >"build/$preset.log" 2>&1 &&
    cmake --build --preset "$preset" -j"$jobs" >>"build/$preset.log" 2>&1 ||
    { tail -n 60 "build/$preset.log"; return 1; }
}

# Runs each "NAME COMMAND..." line of standard input at once, each into build/LOG_DIR/NAME.log;
# prints the log of every one that failed. Fails if any did.
run_parallel() {
  local dir=build/$1 name command pids=() names=() i status=0
  rm -rf "$dir" && mkdir -p "$dir"
  while read -r name command; do
    (
      start=$SECONDS
      bash -c "$command" </dev/null >"$dir/$name.log" 2>&1
      status=$?
      echo $((SECONDS - start)) >"$dir/$name.seconds"
      exit $status
    ) &
    pids+=($!)
    names+=("$name")
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "--- ${names[$i]}: passed ($(cat "$dir/${names[$i]}.seconds") s)"
    else
      echo "--- ${names[$i]}: FAILED ($(cat "$dir/${names[$i]}.seconds") s)"
      tail -n 60 "$dir/${names[$i]}.log"
      status=1
    fi
  done
  return $status
}

stage_native() {
  build default && ctest --preset default -j"$jobs" --timeout 1200
}

# A persistent wine server spares every wine start its set-up (seconds each). Wine's background
# services start with the first program and would inherit ctest's output pipes, keeping it
# waiting after the last test: start them here, detached from any pipe.
warm_up_wine() {
  wine_quietly() { wine "$@" >/dev/null 2>&1 </dev/null || true; }
  wineserver -k >/dev/null 2>&1 || true
  wine_quietly cmd.exe /c exit   # creates the prefix on a fresh machine
  wineserver -w 2>/dev/null || true
  wineserver -p >/dev/null 2>&1 || true
  wine_quietly cmd.exe /c exit   # the services, now held by the persistent server
}

# Now and then a wine client loses its server mid-run ("wine client error:0: recvmsg: Connection
# reset by peer"), which fails whatever check that run was part of: a failed check runs once more,
# from the start, in a scratch directory of its own.
stage_windows() {
  build windows && warm_up_wine &&
    ctest --preset windows -j"$jobs" --timeout 1200 --repeat until-pass:2
}

stage_package() {
  build default && build windows && warm_up_wine && bash scripts/package-check.sh
}

stage_sanitize() {
  build sanitize && ctest --preset sanitize -j"$jobs" --timeout 1200
}

# The native runner under memcheck, split into shards that run side by side, and every shell
# check with xbmtool run under memcheck too: the checks get a directory whose xbmtool is a
# wrapper around the real one.
stage_valgrind() {
  build default || return 1
  local bin=build/native/bin shards=6 shard script
  local memcheck="valgrind -q --error-exitcode=99 --leak-check=full --track-origins=yes"
  memcheck+=" --suppressions=$PWD/tests/valgrind.supp"  # what is the C library's own
  local wrapped=build/valgrind-bin f
  rm -rf "$wrapped" && mkdir -p "$wrapped"
  for f in "$bin"/*; do ln -s "$(realpath "$f")" "$wrapped/"; done
  rm "$wrapped/xbmtool"
  printf '#!/usr/bin/env bash\nexec %s %q "$@"\n' "$memcheck" "$(realpath "$bin/xbmtool")" \
    >"$wrapped/xbmtool"
  chmod +x "$wrapped/xbmtool"
  {
    for ((shard = 0; shard < shards; shard++)); do
      echo "xbm_tests-$shard GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard" \
        "$memcheck $bin/xbm_tests --gtest_brief=1"
    done
    for script in tests/scripts/*.sh; do
      echo "$(basename "$script" .sh) bash $script $wrapped Linux"
    done
  } | run_parallel valgrind
}

# The fuzz targets and the seed folder of each, as fuzz/CMakeLists.txt names them (fuzz/README.md).
fuzz_targets=$(sed -n 's/^set(XBM_FUZZ_TARGETS \(.*\))$/\1/p' fuzz/CMakeLists.txt)
seeds_of() {
  echo "fuzz/corpus/$(sed -n "s/^set(XBM_FUZZ_SEEDS_$1 \(.*\))$/\1/p" fuzz/CMakeLists.txt)"
}

# Each libFuzzer target for $fuzz_seconds from the seeds (a working corpus under build/, not
# stored); a crash leaves its input in build/fuzz-artifacts/TARGET/, to be minimised and saved in
# fuzz/crashers/TARGET/ once fixed, where the replay keeps checking it.
stage_fuzz() {
  [ "$fuzz_seconds" -gt 0 ] || { echo "fuzz: skipped (XBM_FUZZ_SECONDS=0)"; return 0; }
  build sanitize || return 1
  local target status
  for target in $fuzz_targets; do
    mkdir -p "build/fuzz-corpus/$target" "build/fuzz-artifacts/$target"
    echo "$target build/sanitize/bin/$target -max_total_time=$fuzz_seconds -timeout=10" \
      "-rss_limit_mb=2048 -max_len=16384 -dict=fuzz/xbm.dict -print_final_stats=1" \
      "-artifact_prefix=build/fuzz-artifacts/$target/ build/fuzz-corpus/$target" \
      "$(seeds_of "$target")"
  done | run_parallel fuzz
  status=$?
  for target in $fuzz_targets; do
    grep -hE "^#[0-9]+[[:space:]]+DONE|stat::(number_of_executed_units|average_exec_per_sec)" \
      "build/fuzz/$target.log" | sed "s/^/$target: /"
  done
  return $status
}

# Line coverage of the module reached by the seeds and the fuzz stage's corpora, from the replays
# built with clang's source-based coverage.
stage_coverage() {
  build coverage || return 1
  local dir=build/coverage target objects=()
  rm -f "$dir"/*.profraw
  for target in $fuzz_targets; do
    mkdir -p "build/fuzz-corpus/$target"
    LLVM_PROFILE_FILE="$dir/$target.profraw" "$dir/bin/${target}_replay" \
      "build/fuzz-corpus/$target" "$(seeds_of "$target")" 2>/dev/null | sed "s/^/$target: /" ||
      return 1
    objects+=(-object "$dir/bin/${target}_replay")
  done
  llvm-profdata merge -o "$dir/all.profdata" "$dir"/*.profraw &&
    llvm-cov report "${objects[@]:1}" -instr-profile="$dir/all.profdata" Common/ 2>/dev/null |
    awk '/^TOTAL|\.cpp / { printf "%-28s lines %s missed, %s; branches %s\n", $1, $9, $10, $13 }'
}

passed=() failed=()
started=$SECONDS
for s in "${stages[@]}"; do
  echo "=== $s"
  start=$SECONDS
  if "stage_$s"; then
    passed+=("$s")
    echo "=== $s: passed ($((SECONDS - start)) s)"
  else
    failed+=("$s")
    echo "=== $s: FAILED ($((SECONDS - start)) s)"
  fi
done
wineserver -k >/dev/null 2>&1 || true

echo
[ ${#failed[@]} -eq 0 ] || echo "failed stages: ${failed[*]}"
echo "stages: ${#passed[@]} passed, ${#failed[@]} failed, in $((SECONDS - started)) s"
[ ${#failed[@]} -eq 0 ]
