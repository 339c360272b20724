#!/usr/bin/env bash
# Grey and colour saved as XBM: --threshold and each --dither method. Per method, on a real
# photograph (ImageMagick's built-in rose, 70 x 46) and on flat greys: the share of black pixels
# against the source's darkness in linear light (the dithering methods) or its pixels below the
# threshold; the same bytes on a second run; no band of other darkness along the borders; a
# transparent pixel white whatever the method; and the refusals of the option values.
#
#   bash bilevel_rendering.sh BIN_DIR SYSTEM_NAME
set -uo pipefail

source "$(dirname "$0")/script_prelude.bash"

convert rose: -colorspace Gray -depth 8 rose.pgm || fail "ImageMagick made no rose.pgm"
convert rose: -depth 8 rose.ppm || fail "ImageMagick made no rose.ppm"
# Flat greys of stored value 64, 128 and 192, 96 x 64 each; a grey with a transparent square.
for v in 64 128 192; do convert -size 96x64 "xc:rgb($v,$v,$v)" -depth 8 "grey$v.pgm"; done
convert -size 32x32 xc:'rgb(128,128,128)' -alpha set -region 16x16+8+8 -alpha transparent \
  -depth 8 holed.png || fail "ImageMagick made no holed.png"

# darkness.py PICTURE: "BLACK_SHARE LINEAR_DARKNESS STORED_DARKNESS" (per cent), and for a bilevel
# picture the black share of the 4-pixel frame and of the inside.
cat >darkness.py <<'EOF'
import sys
from PIL import Image
def lin(v):
    v /= 255.0
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
src = Image.open(sys.argv[1])
im = src.convert('L')
w, h = im.size
px = im.load()
values = [px[x, y] for y in range(h) for x in range(w)]
n = len(values)
if src.mode == 'RGB':  # Rec. 709 luminance of the linear channels
    light = sum(0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b) for r, g, b in src.getdata())
else:
    light = sum(lin(v) for v in values)
print("%.2f %.2f" % (100 - 100 * light / n, 100 - 100 * sum(values) / 255 / n))
frame = [px[x, y] for y in range(h) for x in range(w) if min(x, y, w - 1 - x, h - 1 - y) < 4]
inside = [px[x, y] for y in range(h) for x in range(w) if min(x, y, w - 1 - x, h - 1 - y) >= 8]
print("%.2f %.2f" % (100 * frame.count(0) / len(frame), 100 * inside.count(0) / len(inside)))
EOF
share() { "$python" darkness.py "$1" | sed -n 1p | cut -d' ' -f1; }  # black share of a bilevel picture
near() {  # have want tolerance: |have - want| <= tolerance
  awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'
}

# A saved XBM read back as PNG by netpbm, which knows nothing of this tool.
as_png() { xbmtopbm "$1" | pnmtopng >"$2" 2>/dev/null; }

# ---- dithering: darkness of the photograph, in grey and in colour ---------------------------------
# METHOD TOLERANCE: Floyd-Steinberg and ordered keep the light; Atkinson drops a quarter of the
# error, so its shadows close up (about 7 points darker on the rose).
for row in "fs 2" "floyd-steinberg 2" "ordered 2" "atkinson 10"; do
  read -r method tolerance <<<"$row"
  for input in rose.pgm rose.ppm; do
    read -r source_linear _ < <("$python" darkness.py "$input" | sed -n 1p)
    out=${input%.*}.$method.xbm
    "${tool[@]}" convert --name rose --dither "$method" "$input" "$out" || { fail "--dither $method $input failed"; continue; }
    as_png "$out" have.png
    have=$(share have.png)
    near "$have" "$source_linear" "$tolerance" ||
      fail "--dither $method $input: have $have % black, want $source_linear +- $tolerance (linear darkness)"
    "${tool[@]}" convert --name rose --dither "$method" "$input" again.xbm
    cmp -s "$out" again.xbm || fail "--dither $method $input: a second run gave other bytes"
  done
done
# pamditherbw, netpbm's ditherer, works in linear light too: within a few points of it.
pamditherbw -fs rose.pgm 2>/dev/null | pamtopnm | pnmtopng >pam.png
have=$(share pam.png)
ours=$(as_png rose.fs.xbm ours.png && share ours.png)
near "$have" "$ours" 6 || fail "--dither fs: have $ours % black, pamditherbw -fs $have %"

# An interlaced PNG, whose passes come out of order, is dithered as the same picture plain.
convert rose.ppm -interlace PNG rose_i.png && convert rose.ppm -interlace none rose_n.png
for method in fs atkinson ordered none; do
  "${tool[@]}" convert --name r --dither "$method" rose_i.png interlaced.xbm &&
    "${tool[@]}" convert --name r --dither "$method" rose_n.png plain.xbm ||
    { fail "--dither $method of a PNG failed"; continue; }
  cmp -s interlaced.xbm plain.xbm || fail "--dither $method: the interlaced PNG gives other pixels"
done

# ---- dithering flat greys: the share, and no band along the borders --------------------------------
for v in 64 128 192; do
  read -r want _ < <("$python" darkness.py "grey$v.pgm" | sed -n 1p)
  for method in fs atkinson ordered; do
    "${tool[@]}" convert --dither "$method" "grey$v.pgm" "g$v.xbm" || { fail "--dither $method grey$v failed"; continue; }
    as_png "g$v.xbm" g.png
    read -r frame inside < <("$python" darkness.py g.png | sed -n 2p)
    tolerance=3
    [ "$method" = atkinson ] && tolerance=12
    near "$inside" "$want" "$tolerance" ||
      fail "--dither $method grey $v: have $inside % black inside, want $want"
    near "$frame" "$inside" 6 ||
      fail "--dither $method grey $v: the border is $frame % black, the inside $inside %"
  done
done

# ---- --light stored: the stored values dithered as they are ---------------------------------------
# A stored grey of 128 comes out 49.8 per cent black (1 - 128/255), where linear light makes it
# 78.4 (it sends out 21.6 per cent of white's light); colour by the stored values' Rec. 601 luma,
# as Pillow's "L" weighs them. --light linear is the default.
for input in grey64.pgm grey128.pgm grey192.pgm rose.pgm rose.ppm; do
  read -r linear stored < <("$python" darkness.py "$input" | sed -n 1p)
  for method in fs ordered; do
    for row in "stored $stored" "linear $linear"; do
      read -r light want <<<"$row"
      "${tool[@]}" convert --name l --dither "$method" --light "$light" "$input" light.xbm ||
        { fail "--dither $method --light $light $input failed"; continue; }
      as_png light.xbm light.png
      have=$(share light.png)
      near "$have" "$want" 1.5 ||
        fail "--dither $method --light $light $input: have $have % black, want $want"
    done
    "${tool[@]}" convert --name l --dither "$method" "$input" default.xbm
    "${tool[@]}" convert --name l --dither "$method" --light=LINEAR "$input" linear.xbm
    cmp -s default.xbm linear.xbm || fail "--dither $method $input: --light linear is not the default"
  done
done
check 2 "^xbmtool: --light: linear or stored is wanted, not \"gamma\"" convert --light gamma --dither fs rose.pgm x.xbm
check 2 "^xbmtool: convert: --light applies with --dither" convert --light stored rose.pgm x.xbm
check 2 "^xbmtool: convert: --light applies with --dither" convert --light stored --dither none rose.pgm x.xbm

# ---- transparency: white, whatever the method ----------------------------------------------------
for method in none fs atkinson ordered; do
  "${tool[@]}" convert --dither "$method" holed.png holed.xbm || { fail "--dither $method holed.png failed"; continue; }
  xbmtopbm holed.xbm | pnmcut -left 8 -top 8 -width 16 -height 16 | pnmtoplainpnm >hole.txt
  tail -n +3 hole.txt | grep -q 1 && fail "--dither $method: black pixels in the transparent square"
done

# ---- threshold: the pixels below PERCENT of the stored value are black --------------------------
for percent in 0 25 50 62.5 100; do
  "${tool[@]}" convert --threshold "$percent" rose.pgm t.xbm || { fail "--threshold $percent failed"; continue; }
  as_png t.xbm t.png
  have=$(share t.png)
  want=$("$python" - "$percent" <<'EOF'
import sys
from PIL import Image
p = float(sys.argv[1])
v = list(Image.open("rose.pgm").getdata())
print("%.2f" % (100 * sum(1 for x in v if x * 100 < p * 255) / len(v)))
EOF
)
  near "$have" "$want" 0.01 || fail "--threshold $percent: have $have % black, want $want"
done
# The default is 50, and "--dither none" is the threshold.
"${tool[@]}" convert --name r rose.pgm default.xbm &&
  "${tool[@]}" convert --name r --threshold 50% rose.pgm t50.xbm &&
  "${tool[@]}" convert --name r --dither none rose.pgm none.xbm || fail "a threshold conversion failed"
cmp -s default.xbm t50.xbm || fail "--threshold 50% differs from the default"
cmp -s default.xbm none.xbm || fail "--dither none differs from the default"
# ImageMagick's -threshold at the same share gives the same pixels (its test is "at most", this
# tool's "darker than": at 37 per cent no stored value lies on the threshold itself).
"${tool[@]}" convert --threshold 37 rose.pgm t37.xbm && as_png t37.xbm t37.png
convert rose.pgm -threshold 37% -depth 1 im37.png
"$python" - t37.png im37.png <<'EOF' || fail "--threshold 37 differs from ImageMagick's -threshold 37%"
import sys
from PIL import Image
a, b = (list(Image.open(f).convert('L').getdata()) for f in sys.argv[1:3])
diff = sum(1 for x, y in zip(a, b) if x != y)
assert diff == 0, ("have", diff, "pixels apart")
EOF

# ---- the option values ----------------------------------------------------------------------------
# Any decimals within 0 to 100, taken to a millionth of full intensity (the fifth decimal rounds
# the fourth): PERCENT|SAME AS, or PERCENT|refused.
"$python" -c "
print('P2 256 1 255')
print(' '.join(str(v) for v in range(256)))" >ramp.pgm
for row in "33.33333|33.3333" "33.33335|33.3334" "12.345649999|12.3456" "0.00001|0" "0.00005|0.0001" \
    "99.99999|100" "100.0000000|100" "007.50|7.5" "62.5%|62.5" "100.00001|refused" "101|refused" \
    "1000|refused" "-1|refused" "1e2|refused" ".5|refused" "50.|refused" "half|refused" \
    "5,5|refused" "%|refused"; do
  IFS='|' read -r percent same <<<"$row"
  if [ "$same" = refused ]; then
    check 2 "^xbmtool: --threshold: a share of 0 to 100 per cent .*\"$percent\"" \
      convert --threshold "$percent" ramp.pgm x.xbm
    continue
  fi
  "${tool[@]}" convert --name t --threshold "$percent" ramp.pgm have.xbm &&
    "${tool[@]}" convert --name t --threshold "$same" ramp.pgm want.xbm ||
    { fail "--threshold $percent or $same was refused"; continue; }
  cmp -s have.xbm want.xbm || fail "--threshold $percent: other pixels than --threshold $same"
done
# On the ramp, 128 / 255 is 50.19607... per cent: 50.19604 is 50.1960, below it (128 stays
# white), 50.19605 is 50.1961, above it (128 black).
"${tool[@]}" convert --name t --threshold 50.19604 ramp.pgm below.xbm
"${tool[@]}" convert --name t --threshold 50.19605 ramp.pgm above.xbm
cmp -s below.xbm above.xbm && fail "--threshold 50.19604 and 50.19605 give the same pixels"
check 2 "^xbmtool: --dither: .*\"bayer\"" convert --dither bayer rose.pgm x.xbm
check 2 "^xbmtool: convert: --threshold applies without --dither" convert --threshold 30 --dither fs rose.pgm x.xbm
check 2 "^xbmtool: convert: --threshold and --dither apply to pictures saved as XBM" convert --dither fs rose.xbm x.pbm
check 0 "^$" convert --dither=ATKINSON rose.pgm x.xbm
[ ! -e x.pbm ] || fail "a refused conversion left x.pbm"

[ $failures -eq 0 ] || echo "$failures failure(s)"
exit $((failures > 0))
