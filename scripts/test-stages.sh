# Sourced by scripts/test.sh after the native and Windows stages, with its `stage` function and
# $jobs: the packages built, installed and run (scripts/package-check.sh); the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer (clang), the
# native suite under valgrind memcheck, and each fuzz target for a bounded time.
#
# The sanitize build also builds the fuzz targets and their replays (XBM_BUILD_FUZZERS): its ctest
# replays the seed corpus and every saved crasher, and the fuzz stage runs its libFuzzer binaries.

# Seconds of fuzzing per target; XBM_FUZZ_SECONDS=0 skips the fuzzing itself.
fuzz_seconds=${XBM_FUZZ_SECONDS:-60}

asan_options=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-$asan_options:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

sanitize_build_and_test() {
  cmake --preset sanitize -DXBM_BUILD_FUZZERS=ON -DXBM_BUILD_BENCHMARKS=OFF \
      >build/sanitize.log 2>&1 &&
    cmake --build --preset sanitize -j"$jobs" >>build/sanitize.log 2>&1 ||
    { tail -n 60 build/sanitize.log; return 1; }
  ctest --preset sanitize -j"$jobs" --timeout 1200
}

# The native gtest runner under memcheck, then every command-line test with xbmtool run under
# memcheck too: the scripts get a directory whose xbmtool is a wrapper around the real one.
valgrind_native() {
  local bin=build/native/bin
  [ -x "$bin/xbm_tests" ] || { echo "valgrind: build/native is not built"; return 1; }
  local memcheck=(valgrind -q --error-exitcode=99 --leak-check=full --track-origins=yes)
  "${memcheck[@]}" "$bin/xbm_tests" --gtest_brief=1 || return 1

  local wrapped=build/valgrind-bin
  rm -rf "$wrapped" && mkdir -p "$wrapped"
  for f in "$bin"/*; do ln -s "$(realpath "$f")" "$wrapped/"; done
  rm "$wrapped/xbmtool"
  {
    echo '#!/usr/bin/env bash'
    printf 'exec %s' "${memcheck[*]}"
    printf ' %q "$@"\n' "$(realpath "$bin/xbmtool")"
  } >"$wrapped/xbmtool"
  chmod +x "$wrapped/xbmtool"
  local script status=0
  for script in tests/scripts/*.sh; do
    [ -f "$script" ] || continue
    echo "--- $script under memcheck"
    bash "$script" "$wrapped" Linux || status=1
  done
  return $status
}

# Each libFuzzer target for $fuzz_seconds from the seeds (a working corpus under build/, not
# stored); a crash leaves its input in build/fuzz-artifacts/TARGET/, to be minimised and saved in
# fuzz/crashers/TARGET/ once fixed, where the replay keeps checking it.
fuzz_targets() {
  local target status=0
  [ "$fuzz_seconds" -gt 0 ] || { echo "fuzz: skipped (XBM_FUZZ_SECONDS=0)"; return 0; }
  for target in fuzz_info fuzz_load fuzz_roundtrip; do
    local binary=build/sanitize/bin/$target
    [ -x "$binary" ] || { echo "fuzz: $binary is missing"; status=1; continue; }
    local work=build/fuzz-corpus/$target artifacts=build/fuzz-artifacts/$target
    mkdir -p "$work" "$artifacts"
    echo "--- $target for $fuzz_seconds s"
    if "$binary" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
        -dict=fuzz/xbm.dict -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$work" "fuzz/corpus/$target" >"build/$target.log" 2>&1; then
      grep -E "INFO: Loaded [0-9]+ modules|^#[0-9]+[[:space:]]+DONE" "build/$target.log"
      grep -E "stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)" \
        "build/$target.log"
    else
      tail -n 40 "build/$target.log"
      echo "fuzz: $target found a failing input in $artifacts/"
      status=1
    fi
  done
  return $status
}

# Line coverage of the module reached by the seeds and the working corpora, from the replays built
# with clang's source-based coverage. Informational: a missing llvm-cov skips it.
fuzz_coverage() {
  command -v llvm-cov >/dev/null && command -v llvm-profdata >/dev/null ||
    { echo "coverage: llvm-cov is not installed, skipped"; return 0; }
  local dir=build/coverage target
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DXBM_BUILD_FUZZERS=ON -DXBM_BUILD_TESTS=OFF \
      -DXBM_BUILD_BENCHMARKS=OFF "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
      -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate \
      -DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate >build/coverage.log 2>&1 &&
    cmake --build "$dir" -j"$jobs" --target fuzz_info_replay fuzz_load_replay \
      fuzz_roundtrip_replay >>build/coverage.log 2>&1 ||
    { tail -n 30 build/coverage.log; return 1; }
  rm -f "$dir"/*.profraw
  local objects=()
  for target in fuzz_info fuzz_load fuzz_roundtrip; do
    mkdir -p "build/fuzz-corpus/$target"
    LLVM_PROFILE_FILE="$dir/$target.profraw" "$dir/bin/${target}_replay" \
      "build/fuzz-corpus/$target" "fuzz/corpus/$target" 2>/dev/null | sed "s/^/$target: /"
    objects+=(-object "$dir/bin/${target}_replay")
  done
  llvm-profdata merge -o "$dir/all.profdata" "$dir"/*.profraw &&
    llvm-cov report "${objects[@]:1}" -instr-profile="$dir/all.profdata" Common/ 2>/dev/null |
    awk '/^TOTAL|\.cpp / { printf "%-28s lines %s missed, %s; branches %s\n", $1, $9, $10, $13 }'
}

# The packages, built from the native and Windows builds above, installed and run.
stage package bash scripts/package-check.sh
stage sanitize sanitize_build_and_test
stage valgrind valgrind_native
stage fuzz fuzz_targets
stage fuzz-coverage fuzz_coverage
