#!/usr/bin/env bash
# XBM written by other programs, converted by xbmtool, must give exactly the pixels that those
# programs were given: every bitmap that X11 ships (against netpbm's xbmtopbm), and pictures of
# awkward widths written by netpbm (8- and 16-bit values), ImageMagick and Pillow. Also the
# command line's promises: standard input and output, PNG, show, and errors that leave no file.
#
#   bash load_interop.sh BIN_DIR SYSTEM_NAME      (SYSTEM_NAME Windows runs xbmtool.exe in wine)
set -uo pipefail

source "$(dirname "$0")/script_prelude.bash"

# ---- every bitmap that X11 ships --------------------------------------------------------------
count=0
for f in /usr/include/X11/bitmaps/*; do
  xbmtopbm "$f" >want.pbm 2>/dev/null || continue
  if ! "${tool[@]}" convert --to pbm "$f" have.pbm; then
    fail "$f: conversion failed"
  elif ! cmp -s want.pbm have.pbm; then
    fail "$f: pixels differ from xbmtopbm's"
  fi
  count=$((count + 1))
done
[ "$count" -gt 50 ] || fail "only $count bitmaps found in /usr/include/X11/bitmaps"

# ---- pictures written by other programs -------------------------------------------------------
# Random pixels with clear padding bits, so that a raw PBM can be compared byte for byte.
make_pbm() {
  "$python" - "$1" "$2" <<'EOF'
import random, sys
w, h = int(sys.argv[1]), int(sys.argv[2])
random.seed(w * 131 + h)
row_bytes, pad = (w + 7) // 8, (w + 7) // 8 * 8 - w
data = bytearray()
for _ in range(h):
    row = bytearray(random.getrandbits(8) for _ in range(row_bytes))
    row[-1] &= (0xFF << pad) & 0xFF
    data += row
open("in.pbm", "wb").write(b"P4\n%d %d\n" % (w, h) + bytes(data))
EOF
}

for size in 1x1 7x3 8x8 9x2 13x5 15x4 16x16 17x3 31x7 33x9 100x20 255x3 289x4 300x11; do
  make_pbm "${size%x*}" "${size#*x}"
  pbmtoxbm in.pbm >netpbm.xbm
  pbmtoxbm -x10 in.pbm >netpbm_x10.xbm
  convert in.pbm imagemagick.xbm
  # Pillow's XBM writer sets a bit for a white pixel, where X11, netpbm and ImageMagick set it for
  # black; it is given the negative, so that its set bits are the picture's black pixels.
  "$python" -c "from PIL import Image, ImageOps
ImageOps.invert(Image.open('in.pbm').convert('L')).convert('1').save('pillow.xbm')"
  for writer in netpbm netpbm_x10 imagemagick pillow; do
    if ! "${tool[@]}" convert $writer.xbm out.pbm; then
      fail "$writer $size: conversion failed"
    elif ! cmp -s in.pbm out.pbm; then
      fail "$writer $size: pixels differ from the writer's input"
    fi
  done
done

# ---- standard input and output ----------------------------------------------------------------
make_pbm 40 9
pbmtoxbm in.pbm >piped.xbm
"${tool[@]}" convert --to pbm - - <piped.xbm >out.pbm || fail "stdin to stdout failed"
cmp -s in.pbm out.pbm || fail "stdin to stdout: pixels differ"

# ---- PNG: libpng's 1-bit greyscale natively, stb_image_write's 8-bit greyscale on Windows ------
make_pbm 77 13
pbmtoxbm in.pbm >for_png.xbm
"${tool[@]}" convert for_png.xbm out.png || fail "PNG conversion failed"
"$python" -c "from PIL import Image
png, pbm = Image.open('out.png'), Image.open('in.pbm')
want_mode = '1' if '$system' != 'Windows' else 'L'
assert png.mode == want_mode and png.size == pbm.size, ('have', png.mode, png.size, 'want', want_mode, pbm.size)
have = list(png.convert('L').getdata())
assert set(have) <= {0, 255}, ('have grey values', sorted(set(have)))
assert have == list(pbm.convert('L').getdata()), 'have other pixels than the PBM'" ||
  fail "PNG pixels differ from the input"

# ---- show -------------------------------------------------------------------------------------
printf '#define pic_width 3\n#define pic_height 3\nstatic char pic_bits[] = { 0x05, 0x03, 0x06 };\n' >tiny.xbm
# Braille under a UTF-8 locale (tests/scripts/show_view.sh has the rest): U+2833 and U+2805.
LC_ALL=C.UTF-8 "${tool[@]}" show --columns 80 tiny.xbm >shown.txt || fail "show failed"
printf '\xe2\xa0\xb3\xe2\xa0\x85\n' >want.txt
cmp -s want.txt <(tr -d '\r' <shown.txt) || fail "show drew $(cat shown.txt)"
LC_ALL=C.UTF-8 "${tool[@]}" show --columns 20 /usr/include/X11/bitmaps/xlogo64 >shown.txt ||
  fail "show failed"
grep -q "shrunk 1:2 to fit 20 columns" shown.txt || fail "no note on a shrunk picture"

# ---- errors leave no output behind ------------------------------------------------------------
expect_error() {  # what, expected words, command...
  local what=$1 words=$2
  shift 2
  rm -f out.pbm
  if "$@" 2>err.txt; then fail "$what: succeeded"; fi
  grep -q "$words" err.txt || fail "$what: message was: $(cat err.txt)"
  [ ! -e out.pbm ] || fail "$what: left an output file"
  if ls -a | grep -q '^\.xbmtool'; then fail "$what: left a temporary file"; fi
}
printf '#define a_width 16\n#define a_height 3\nstatic char a_bits[] = { 0x01, 0x02, 0x03 };\n' >cut.xbm
expect_error "text that ends early" "xbmtool: cut.xbm: .*(code -37)" "${tool[@]}" convert --verbose cut.xbm out.pbm
printf '#define a_width 2147483647\n#define a_height 1\nstatic char a_bits[] = { 0x01 };\n' >wide.xbm
expect_error "a width of 2^31 - 1" "xbmtool: wide.xbm: declares 2147483647 x 1 pixels" \
  "${tool[@]}" convert wide.xbm out.pbm
expect_error "a missing file" "xbmtool: missing.xbm: .*(code -10)" "${tool[@]}" convert --verbose missing.xbm out.pbm
expect_error "an unknown format" "unknown output format" "${tool[@]}" convert cut.xbm out.gif

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "load interop: all checks passed"
