#!/usr/bin/env bash
# Large loads (XBM written by pbmtoxbm to PBM) against the single-pass floor, in one interleaved
# run per size, every way that a user's run writes its output: into a new file, over the last
# run's output, to standard output redirected into a file (the redirect opened by the child
# inside the timing, over the last run's file, as a shell's `>` is), and to standard output on
# the null device. With a second build, its rows too ("before"). Then the peak memory of each
# build, and the instructions that each executes at 4096 x 4096 (callgrind, where valgrind is
# installed), which the machine's load does not move.
#
#   bash bench/large_loads.sh [BIN_DIR [BEFORE_BIN_DIR]]     (default build/native/bin)
#        XBM_LOAD_SIDES="4096 16384" picks the sizes; XBM_LOAD_ROUNDS="60 15" their rounds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin_dir=$(cd "${1:-$root/build/native/bin}" && pwd)
before=${2:+$(cd "$2" && pwd)}
sides=(${XBM_LOAD_SIDES:-4096 16384})
rounds=(${XBM_LOAD_ROUNDS:-60 15})
for need in pbmtoxbm python3; do
  command -v "$need" >/dev/null || { echo "$need is missing (scripts/setup.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

builds=(after="$bin_dir")
[ -n "$before" ] && builds+=(before="$before")
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in "${!sides[@]}"; do
  side=${sides[$i]}
  python3 -c "import random, sys
side = int(sys.argv[1]); random.seed(side)
open(sys.argv[2], 'wb').write(b'P4\n%d %d\n' % (side, side) + random.randbytes(side * side // 8))" \
    "$side" "p$side.pbm"
  pbmtoxbm "p$side.pbm" >"p$side.xbm"
  floor=$bin_dir/xbm_floor
  "$floor" load "p$side.xbm" floor.pbm
  cmp -s floor.pbm "p$side.pbm" || { echo "the floor does not give the picture back" >&2; exit 1; }
  commands=("floor-new=$floor load p$side.xbm new-floor.pbm"
            "floor-old=$floor load p$side.xbm old-floor.pbm"
            "floor-stdout=$floor load p$side.xbm /dev/stdout >stdout-floor.pbm"
            "floor-null=$floor load p$side.xbm /dev/stdout")
  for build in "${builds[@]}"; do
    name=${build%%=*} tool=${build#*=}/xbmtool
    "$tool" convert --to pbm "p$side.xbm" - | cmp -s - "p$side.pbm" ||
      { echo "$name: xbmtool does not give the picture back" >&2; exit 1; }
    commands+=("$name-new=$tool convert p$side.xbm new-$name.pbm"
               "$name-old=$tool convert p$side.xbm old-$name.pbm"
               "$name-stdout=$tool convert --to pbm p$side.xbm - >stdout-$name.pbm"
               "$name-null=$tool convert --to pbm p$side.xbm -")
  done
  for c in "${commands[@]}"; do
    case $c in *-old=* | *-stdout=*) out=${c##* }; out=${out#>}; cp "p$side.pbm" "$out" ;; esac
  done
  echo
  echo "$side x $side, ${rounds[$i]:-15} rounds: name, median ms, minimum ms"
  python3 "$root/bench/interleaved.py" --rounds "${rounds[$i]:-15}" --warmup 3 \
    --prepare "rm -f new-*.pbm" "${commands[@]}"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "peak resident memory (KiB), into a file:"
for side in "${sides[@]}"; do
  for build in "${builds[@]}"; do
    kib=$(/usr/bin/time -f %M "${build#*=}/xbmtool" convert "p$side.xbm" out.pbm 2>&1 | tail -1)
    echo "  $side x $side, ${build%%=*}: $kib"
  done
done
if command -v valgrind >/dev/null && [ -f p4096.xbm ]; then
  echo "instructions at 4096 x 4096 (callgrind, user space):"
  count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 | sed -n 's/.*Collected : //p'; }
  echo "  floor: $(count "$bin_dir/xbm_floor" load p4096.xbm out.pbm)"
  for build in "${builds[@]}"; do
    echo "  ${build%%=*}: $(count "${build#*=}/xbmtool" convert p4096.xbm out.pbm)"
  done
fi
