#!/usr/bin/env bash
# PNG pictures of every encoding that ImageMagick writes (grey of 1 to 16 bits, palette, RGB,
# RGBA, interlaced or not) saved as XBM give the black-and-white picture they were made from.
set -euo pipefail
source "$(dirname "$0")/script_prelude.bash"
command -v convert >/dev/null || { echo "png_input: ImageMagick's convert is missing"; exit 1; }
cases=0

for size in 1x1 13x7 64x3 161x145; do
  w=${size%x*}
  h=${size#*x}
  # A picture of random black and white pixels.
  head -c $(( (w + 7) / 8 * h )) /dev/urandom > "$work/bits"
  { printf 'P4\n%d %d\n' "$w" "$h"; cat "$work/bits"; } > "$work/src.pbm"
  pnmtoplainpnm "$work/src.pbm" > "$work/src.plain"  # pixels only: no padding bits
  for variant in "gray1:-type Bilevel -define png:bit-depth=1" \
                 "gray8:-type Grayscale -define png:bit-depth=8 -define png:color-type=0" \
                 "gray16:-type Grayscale -depth 16 -define png:color-type=0" \
                 "palette:-type Palette -define png:color-type=3" \
                 "rgb:-type TrueColor -define png:color-type=2" \
                 "rgba:-type TrueColorAlpha -define png:color-type=6" \
                 "rgb16:-type TrueColor -depth 16 -define png:color-type=2" \
                 "interlaced:-interlace PNG -type TrueColor -define png:color-type=2" \
                 "interlaced1:-interlace PNG -type Bilevel -define png:bit-depth=1"; do
    name=${variant%%:*}
    # shellcheck disable=SC2086
    convert "$work/src.pbm" ${variant#*:} "$work/$name.png" 2>/dev/null || continue
    cases=$((cases + 1))
    rm -f "$work/out.xbm"
    if ! "${tool[@]}" convert "$work/$name.png" "$work/out.xbm" >/dev/null 2>&1; then
      echo "png_input: $size $name: conversion failed"
      failures=$((failures + 1))
      continue
    fi
    xbmtopbm "$work/out.xbm" 2>/dev/null | pnmtoplainpnm > "$work/out.plain"
    if ! cmp -s "$work/out.plain" "$work/src.plain"; then
      echo "png_input: $size $name: have other pixels than the picture it was made from"
      failures=$((failures + 1))
    fi
  done
done
echo "png_input: $cases PNG encodings compared, $failures failures"
[ "$cases" -gt 20 ] && [ $failures -eq 0 ]
