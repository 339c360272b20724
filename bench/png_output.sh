#!/usr/bin/env bash
# XBM to PNG on bilevel pictures of every kind: line art, text, dithered photos (the tool's own
# Floyd-Steinberg, Atkinson and ordered dithering of a smooth grey picture), noise, and X11's
# bitmaps; per picture the file's size and the whole process's time, beside xbmtopbm | pnmtopng
# (through sh) and, where a second build is given, that build's xbmtool. Every PNG is first
# checked to hold the XBM's pixels. Medians of interleaved.py; ratio = this build / pipeline.
#
#   bash bench/png_output.sh [BIN_DIR] [OTHER_BIN_DIR]   (default build/native/bin)
# XBM_BENCH_RUNS sets the rounds (default 30).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin_dir=$(cd "${1:-$here/../build/native/bin}" && pwd)
other=""
[ $# -ge 2 ] && other=$(cd "$2" && pwd)/xbmtool
tool=$bin_dir/xbmtool
runs=${XBM_BENCH_RUNS:-30}
python=/usr/bin/python3
for need in xbmtopbm pnmtopng pngtopam pbmtext; do
  command -v "$need" >/dev/null || { echo "png_output: $need is missing (scripts/setup.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The pictures: drawn with Pillow, seeded, 4096 x 4096 but for the text page.
"$python" - <<'PY'
import os, random
from PIL import Image, ImageDraw, ImageFilter
random.seed(7)
side = 4096
art = Image.new("L", (side, side), 255)
draw = ImageDraw.Draw(art)
for _ in range(400):
    x, y, r = random.randrange(side), random.randrange(side), random.randrange(10, 400)
    draw.ellipse((x - r, y - r, x + r, y + r), outline=0, width=random.choice([1, 2, 3, 6]))
for _ in range(400):
    ends = [random.randrange(side) for _ in range(4)]
    draw.line(ends, fill=0, width=random.choice([1, 2, 4]))
art.convert("1", dither=Image.Dither.NONE).save("lineart.pbm")
smooth = Image.effect_noise((256, 256), 64).filter(ImageFilter.GaussianBlur(6))
grey = Image.blend(smooth.resize((side, side), Image.BICUBIC),
                   Image.linear_gradient("L").resize((side, side)), 0.5)
grey.save("grey.pgm")
Image.frombytes("1", (side, side), random.randbytes(side * side // 8)).save("noise.pbm")
PY
for i in $(seq 1 120); do
  echo "The quick brown fox jumps over the lazy dog, $i times; 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ"
done | pbmtext >text.pbm
names=(lineart text noise)
for method in fs atkinson ordered; do
  "$tool" convert --dither "$method" grey.pgm "dither_$method.xbm"
  names+=("dither_$method")
done
for name in lineart text noise; do "$tool" convert "$name.pbm" "$name.xbm"; done
for name in escherknot woman xsnow; do
  cp "/usr/include/X11/bitmaps/$name" "$name.xbm"
  names+=("$name")
done

row() { printf '%-16s %10s %10s %10s %9s %9s %9s %7s\n' "$@"; }
row picture "PNG bytes" other pnmtopng "ms" other pipeline ratio
for name in "${names[@]}"; do
  "$tool" convert "$name.xbm" ours.png
  xbmtopbm "$name.xbm" >theirs.pbm
  pngtopam ours.png | cmp -s - theirs.pbm || { echo "png_output: $name: the PNG holds other pixels" >&2; exit 1; }
  xbmtopbm "$name.xbm" | pnmtopng >pipe.png 2>/dev/null
  commands=("ours=$tool convert $name.xbm ours.png")
  other_bytes=-
  if [ -n "$other" ]; then
    "$other" convert "$name.xbm" other.png
    other_bytes=$(stat -c %s other.png)
    commands+=("other=$other convert $name.xbm other.png")
  fi
  commands+=("pipe=sh -c 'xbmtopbm $name.xbm | pnmtopng 2>/dev/null' >pipe.png")
  "$python" "$here/interleaved.py" --rounds "$runs" "${commands[@]}" >times.txt
  median() { awk -v n="$1" '$1 == n { printf "%.2f", $2; found = 1 } END { if (!found) printf "-" }' times.txt; }
  ours=$(median ours) other_ms=$(median other) pipe=$(median pipe)
  ratio=$(awk -v a="$ours" -v b="$pipe" 'BEGIN { printf "%.3f", a / b }')
  row "$name" "$(stat -c %s ours.png)" "$other_bytes" "$(stat -c %s pipe.png)" "$ours" "$other_ms" "$pipe" "$ratio"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
