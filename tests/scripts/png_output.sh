#!/usr/bin/env bash
# The PNG that xbmtool writes holds exactly the XBM's pixels, whichever way its rows are
# compressed: pictures of every kind that a larger picture's compression is chosen for (dithered
# and noisy, line art, repeating text-like patterns), white rows in front of the first black
# pixel (held back while the choice is made), pictures that end before the choice could be
# made (all white; a single wide row), and the sizes on either side of the smallest picture that
# is judged at all. The pixels are compared with Pillow's reading against the PBM they came from.
#
#   bash png_output.sh BIN_DIR SYSTEM_NAME      (SYSTEM_NAME Windows runs xbmtool.exe in wine)
set -uo pipefail

source "$(dirname "$0")/script_prelude.bash"

# make_pbm NAME WIDTH HEIGHT KIND WHITE_ROWS: a seeded picture with clear padding bits.
make_pbm() {
  "$python" - "$@" <<'PY'
import random, sys
name, w, h, kind, white = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
random.seed(name)
row_bytes, pad = (w + 7) // 8, (w + 7) // 8 * 8 - w
glyph = bytes(random.getrandbits(8) & 0x7E for _ in range(12))
rows = []
for y in range(h):
    if y < white or kind == "white":
        row = bytearray(row_bytes)
    elif kind == "noise":
        row = bytearray(random.getrandbits(8) for _ in range(row_bytes))
    elif kind == "dither":  # sparse dots, as a dithered light grey gives
        row = bytearray(row_bytes)
        for x in range(w):
            if random.random() < 0.12:
                row[x >> 3] |= 0x80 >> (x & 7)
    elif kind == "lines":  # long strokes that repeat down the picture
        row = bytearray(row_bytes)
        for x in range(0, w, 37):
            row[x >> 3] |= 0x80 >> (x & 7)
        if y % 29 == 0:
            row = bytearray(b"\xff" * row_bytes)
    elif kind == "text":  # one glyph row of a repeating alphabet, rows of blank between lines
        line = (y - white) % 16
        row = bytearray(row_bytes)
        if line < 12:
            for x in range(0, row_bytes - 1, 2):
                row[x] = glyph[(line + x // 2) % 12]
    elif kind == "last":  # a black row at the very end
        row = bytearray(b"\xff" * row_bytes) if y == h - 1 else bytearray(row_bytes)
    if pad:
        row[-1] &= (0xFF << pad) & 0xFF
    rows.append(bytes(row))
open(name + ".pbm", "wb").write(b"P4\n%d %d\n" % (w, h) + b"".join(rows))
PY
}

# Whether two pictures hold the same pixels: the PNG is 1-bit natively and 8-bit grey in the
# Windows build, so the pixels are compared, not the bytes.
same_pixels() {
  "$python" - "$1" "$2" <<'PY'
import sys
from PIL import Image
a, b = (Image.open(p).convert("L") for p in sys.argv[1:3])
sys.exit(0 if a.size == b.size and a.tobytes() == b.tobytes() else 1)
PY
}

cases=(
  # name           width  height kind   white rows
  "dithered        1024   512    dither 64"
  "noisy           2048   256    noise  0"
  "strokes         2000   400    lines  33"
  "text            1000   600    text   20"
  "white           3000   3000   white  0"
  "one_row         200000 1      noise  0"
  "last_row        4096   300    last   0"
  "judged_not      128    1024   noise  0"
  "judged          128    1025   noise  0"
)
for c in "${cases[@]}"; do
  read -r name width height kind white <<<"$c"
  make_pbm "$name" "$width" "$height" "$kind" "$white"
  if ! "${tool[@]}" convert "$name.pbm" "$name.xbm" || ! "${tool[@]}" convert "$name.xbm" "$name.png"; then
    fail "$name: conversion failed"
  elif ! same_pixels "$name.png" "$name.pbm"; then
    fail "$name: the PNG holds other pixels than the picture"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "png output: all checks passed"
