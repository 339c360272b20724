#!/usr/bin/env bash
# Whole-process speed, in one run side by side (hyperfine medians): xbmtool convert against
# netpbm (xbmtopbm, pbmtoxbm) and against the single-pass floor (xbm_floor,
# bench/single_pass_floor.cpp), for load (XBM to PBM) and save (PBM to XBM) at 256 x 256,
# 4096 x 4096 and 16384 x 16384, and for load over the X11 bitmaps (the typical icon). Natively,
# then the Windows build under Wine, with Wine's own start-up measured apart.
#
#   bash bench/compare.sh [NATIVE_BIN_DIR [WINDOWS_BIN_DIR]]
#        (default build/native/bin and build/windows/bin; the Wine part is left out when the
#         Windows build or Wine is missing; XBM_COMPARE_SIDES="256 4096" picks the sizes)
#
# Below the native table: what the kernel calls that the module makes for every line cost by
# themselves (xbm_bench), added to the floor's time, the least that a load through the kernel
# can take before it decodes anything.
#
# Pictures are made at run time: random pixels (a seeded generator) as P4, and pbmtoxbm's text of
# them for the loads. Every tool's output is checked against the others before anything is
# timed. xbmtool and the floor write a new file in every run, netpbm an emptied one. On a machine shared with other work the figures move by several per cent
# between runs; the medians and the ratios measured in the same run are the ones to compare.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=$(cd "${1:-$root/build/native/bin}" && pwd)
windows=${2:-$root/build/windows/bin}
windows=$(cd "$windows" 2>/dev/null && pwd || echo "$windows")
sides=${XBM_COMPARE_SIDES:-256 4096 16384}
for need in hyperfine xbmtopbm pbmtoxbm python3; do
  command -v "$need" >/dev/null || { echo "$need is missing (scripts/setup.sh)" >&2; exit 1; }
done
[ -x "$native/xbm_floor" ] || { echo "no $native/xbm_floor: build the native preset" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

for side in $sides; do
  python3 -c "import random, sys
side = int(sys.argv[1]); random.seed(side)
open(sys.argv[2], 'wb').write(b'P4\n%d %d\n' % (side, side) + random.randbytes(side * side // 8))" \
    "$side" "p$side.pbm"
  pbmtoxbm "p$side.pbm" >"p$side.xbm"
done
icons=()
if [ -d /usr/include/X11/bitmaps ]; then
  for f in /usr/include/X11/bitmaps/*; do icons+=("$f"); done
fi

runs_for() {  # side: runs that keep each size's share of the time alike
  case $1 in 256) echo 30 ;; icon) echo 15 ;; 4096) echo 15 ;; *) echo 5 ;; esac
}

# One hyperfine run of the three tools for one job, its JSON named after the row.
#   time_row ROW RUNS OUT OURS NETPBM FLOOR
# Without a shell (whose start-up would be most of an icon's time): netpbm writes its standard
# output, which hyperfine sends to a file it empties before each run; the others write OUT, which
# is removed before each run.
time_row() {
  local row=$1 runs=$2 out=$3
  shift 3
  hyperfine -N --style none --warmup 2 --runs "$runs" --prepare "rm -f $out" \
    --output="$PWD/netpbm.out" --export-json "$row.json" \
    -n ours "$1" -n netpbm "$2" -n floor "$3" 2>&1 >/dev/null |
    grep -v -e '^ *$' -e 'Warning: ' >&2 || true
}

check_same() {  # what, files...: every file holds the same bytes as the first
  local what=$1 first=$2
  shift 2
  for f in "$@"; do cmp -s "$first" "$f" || { echo "$what: $first and $f differ" >&2; exit 1; }; done
}

# The table of one part: summary native|wine ROW...
summary() {
  python3 - "$@" <<'PY'
import glob, json, os, statistics, sys

part, rows = sys.argv[1], sys.argv[2:]

def medians(row):
    return {r["command"]: r["median"] for r in json.load(open(row + ".json"))["results"]}

def line(job, picture, m):
    ours, netpbm, floor = m["ours"], m["netpbm"], m["floor"]
    print(f"| {job} | {picture} | {ours * 1e3:.1f} ms | {netpbm * 1e3:.1f} ms |"
          f" {floor * 1e3:.1f} ms | {ours / netpbm:.2f} | {ours / floor:.2f} |")

if part == "native":
    print("\nNative (hyperfine medians)\n")
else:
    print("\nWindows build under Wine (xbmtool.exe, xbm_floor.exe; netpbm is the native one)\n")
print("| job | picture | xbmtool | netpbm | floor | xbmtool / netpbm | xbmtool / floor |")
print("|---|---|---|---|---|---|---|")
for row in rows:
    _, job, side = row.rsplit("-", 2)
    line(job, f"{side} x {side}", medians(row))
per = [medians(f[:-5]) for f in sorted(glob.glob("icon-*.json"))]
if part == "native" and per:
    m = {k: statistics.median(p[k] for p in per) for k in ("ours", "netpbm", "floor")}
    line("load", f"X11 bitmaps ({len(per)}, median)", m)
calls_ns = float(os.environ.get("XBM_CALLS_NS", "0"))
if part == "native" and calls_ns > 0:
    print(f"\nThe kernel calls that the module makes for every line of text (ask for the position,"
          f" read 255 bytes, seek behind the line), timed alone: {calls_ns:.1f} ns a line"
          f" (xbm_bench BM_LineCallsAlone/disk:1, the fastest of 9 runs). Added to the floor's time, before"
          f" any byte is decoded and without the start of a process that loads a kernel and a module:\n")
    print("| picture | lines | the calls alone | floor + calls | (floor + calls) / floor |")
    print("|---|---|---|---|---|")
    for row in rows:
        _, job, side = row.rsplit("-", 2)
        if job != "load":
            continue
        lines = int(open(f"lines-{side}").read())
        calls = lines * calls_ns * 1e-9
        floor = medians(row)["floor"]
        print(f"| {side} x {side} | {lines} | {calls * 1e3:.1f} ms | {(floor + calls) * 1e3:.1f} ms |"
              f" {(floor + calls) / floor:.2f} |")
if part == "wine":
    for name, t in medians("wine-start").items():
        print(f"\nWine start-up, {name}: {t * 1e3:.1f} ms (in every Wine figure above)", end="")
    print()
PY
}

# ---- Native ----------------------------------------------------------------------------------
tool=$native/xbmtool
floor=$native/xbm_floor
rows=()
for side in $sides; do
  "$tool" convert "p$side.xbm" ours.pbm
  xbmtopbm "p$side.xbm" >netpbm.pbm
  "$floor" load "p$side.xbm" floor.pbm
  check_same "load $side" "p$side.pbm" ours.pbm netpbm.pbm floor.pbm
  time_row "native-load-$side" "$(runs_for "$side")" out.pbm \
    "$tool convert p$side.xbm out.pbm" "xbmtopbm p$side.xbm" \
    "$floor load p$side.xbm out.pbm"
  rows+=("native-load-$side")

  mkdir -p a b
  "$tool" convert "p$side.pbm" a/out.xbm
  "$floor" save "p$side.pbm" b/out.xbm
  pbmtoxbm "p$side.pbm" >netpbm.xbm
  check_same "save $side" a/out.xbm b/out.xbm
  xbmtopbm netpbm.xbm | check_same "save $side, netpbm's pixels" "p$side.pbm" /dev/stdin
  time_row "native-save-$side" "$(runs_for "$side")" out.xbm \
    "$tool convert p$side.pbm out.xbm" "pbmtoxbm p$side.pbm" \
    "$floor save p$side.pbm out.xbm"
  rows+=("native-save-$side")
done
for icon in "${icons[@]}"; do
  name=$(basename "$icon")
  "$tool" convert "$icon" ours.pbm
  "$floor" load "$icon" floor.pbm
  check_same "load $name" ours.pbm floor.pbm
  time_row "icon-$name" "$(runs_for icon)" out.pbm "$tool convert $icon out.pbm" \
    "xbmtopbm $icon" "$floor load $icon out.pbm"
done
# What the module's fixed calls of every line cost by themselves, for the lower bound they set.
if [ -x "$native/xbm_bench" ]; then
  for side in $sides; do wc -l <"p$side.xbm" >"lines-$side"; done
  XBM_CALLS_NS=$("$native/xbm_bench" --benchmark_filter='BM_LineCallsAlone/disk:1$' \
    --benchmark_min_time=0.2 --benchmark_repetitions=9 --benchmark_format=json 2>/dev/null |
    python3 -c "import json, sys
runs = [b['ns/line'] for b in json.load(sys.stdin)['benchmarks'] if b.get('run_type') == 'iteration']
print(min(runs) * 1e9)") || XBM_CALLS_NS=0
  export XBM_CALLS_NS
fi
summary native "${rows[@]}"

# ---- Windows, under Wine -----------------------------------------------------------------------
wine_rows=()
if [ -x "$windows/xbmtool.exe" ] && command -v wine >/dev/null &&
  command -v i686-w64-mingw32-g++ >/dev/null; then
  # A prefix of its own, whose server no one else keeps running (wineserver -w would wait for
  # it), started once, detached, so that no run pays for Wine's server and services.
  export WINEDEBUG=-all WINEPREFIX=$work/wine
  wine cmd.exe /c exit >/dev/null 2>&1 </dev/null
  wineserver -w
  wineserver -p
  wine cmd.exe /c exit >/dev/null 2>&1 </dev/null
  cp "$windows"/*.exe "$windows"/*.dll .
  i686-w64-mingw32-g++ -O2 -std=c++17 -static -o xbm_floor.exe "$root/bench/single_pass_floor.cpp"
  printf 'int main() { return 0; }\n' >nothing.c
  i686-w64-mingw32-gcc -O2 -static -o nothing.exe nothing.c
  hyperfine --style none --warmup 3 --runs 30 --export-json wine-start.json \
    -n "wine nothing.exe" "wine nothing.exe" -n "wine cmd /c exit" "wine cmd /c exit" >/dev/null
  for side in $sides; do
    wine xbmtool.exe convert "p$side.xbm" ours.pbm
    wine xbm_floor.exe load "p$side.xbm" floor.pbm
    check_same "Wine load $side" "p$side.pbm" ours.pbm floor.pbm
    time_row "wine-load-$side" "$(runs_for "$side")" out.pbm \
      "wine xbmtool.exe convert p$side.xbm out.pbm" "xbmtopbm p$side.xbm" \
      "wine xbm_floor.exe load p$side.xbm out.pbm"
    wine_rows+=("wine-load-$side")
    wine xbmtool.exe convert "p$side.pbm" a/out.xbm
    wine xbm_floor.exe save "p$side.pbm" b/out.xbm
    check_same "Wine save $side" a/out.xbm b/out.xbm
    time_row "wine-save-$side" "$(runs_for "$side")" out.xbm \
      "wine xbmtool.exe convert p$side.pbm out.xbm" "pbmtoxbm p$side.pbm" \
      "wine xbm_floor.exe save p$side.pbm out.xbm"
    wine_rows+=("wine-save-$side")
  done
  wineserver -k || true
  summary wine "${wine_rows[@]}"
else
  echo "(no Windows build or no Wine: the Wine part is left out)"
fi

