#!/usr/bin/env bash
# Dithering against its floor: 4096 x 4096 smooth photo-like pictures, grey and colour, as PNG and
# as PGM and PPM, saved as XBM with --dither ordered, fs and atkinson by xbmtool and by
# xbm_dither_floor (libpng or a raw netpbm read, the same arithmetic, the module's XBM text), and,
# where a second build is given, by that build's xbmtool. Every output is first checked to be the
# floor's byte for byte. Per picture and method one interleaved.py run; medians (minima), ms, and
# xbmtool / floor. XBM_BENCH_CALLGRIND=1 adds each program's instruction count (callgrind), which
# the machine's load does not move.
#
#   bash bench/dither_vs_floor.sh [BIN_DIR] [OTHER_BIN_DIR]   (default build/native/bin)
# XBM_BENCH_RUNS sets the rounds (default 20).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin_dir=$(cd "${1:-$here/../build/native/bin}" && pwd)
other=""
[ $# -ge 2 ] && other=$(cd "$2" && pwd)/xbmtool
tool=$bin_dir/xbmtool
floor=$bin_dir/xbm_dither_floor
runs=${XBM_BENCH_RUNS:-20}
python=/usr/bin/python3
[ -x "$floor" ] || { echo "no $floor: build the native preset" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A few dozen colours over the picture, blended smoothly, with a little noise: a photograph's
# gradients and grain. The grey is its luma.
"$python" - <<'PY'
import random
from PIL import Image
random.seed(5)
side = 4096
small = Image.new("RGB", (64, 64))
small.putdata([tuple(random.randrange(256) for _ in range(3)) for _ in range(64 * 64)])
smooth = small.resize((side, side), Image.BICUBIC)
noise = Image.effect_noise((side, side), 12)
colour = Image.merge("RGB", [Image.blend(c, noise, 0.15) for c in smooth.split()])
colour.save("colour.ppm")
colour.save("colour.png")
grey = colour.convert("L")
grey.save("grey.pgm")
grey.save("grey.png")
PY

count() {  # PROGRAM ARGS...: the instructions that callgrind counts
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
mkdir tool floor other
printf '%-12s %-9s %16s %16s %16s %7s\n' picture method xbmtool floor other ratio
for picture in grey.pgm grey.png colour.ppm colour.png; do
  for method in ordered fs atkinson; do
    "$tool" convert --dither "$method" "$picture" tool/out.xbm
    "$floor" dither "$method" "$picture" floor/out.xbm
    cmp -s tool/out.xbm floor/out.xbm ||
      { echo "dither_vs_floor: $picture $method: xbmtool and the floor differ" >&2; exit 1; }
    commands=("tool=$tool convert --dither $method $picture tool/out.xbm"
      "floor=$floor dither $method $picture floor/out.xbm")
    [ -n "$other" ] && commands+=("other=$other convert --dither $method $picture other/out.xbm")
    "$python" "$here/interleaved.py" --rounds "$runs" --warmup 2 "${commands[@]}" >times.txt
    figure() { awk -v n="$1" '$1 == n { printf "%.1f (%.1f)", $2, $3; found = 1 } END { if (!found) printf "-" }' times.txt; }
    ratio=$(awk '$1 == "tool" { t = $2 } $1 == "floor" { f = $2 } END { printf "%.3f", t / f }' times.txt)
    printf '%-12s %-9s %16s %16s %16s %7s\n' "$picture" "$method" "$(figure tool)" "$(figure floor)" \
      "$(figure other)" "$ratio"
    if [ "${XBM_BENCH_CALLGRIND:-0}" = 1 ]; then
      line="  instructions: xbmtool $(count "$tool" convert --dither "$method" "$picture" tool/out.xbm)"
      line+=", floor $(count "$floor" dither "$method" "$picture" floor/out.xbm)"
      [ -n "$other" ] && line+=", other $(count "$other" convert --dither "$method" "$picture" other/out.xbm)"
      echo "$line"
    fi
  done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
