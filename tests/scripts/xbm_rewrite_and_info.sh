#!/usr/bin/env bash
# XBM to XBM through the filter's load and save (a new name, --invert, the canonical rewrite, the
# input as the output), and info on every format it reads: PBM, PGM, PPM and PNG beside XBM,
# mixed in one call, as text and as JSON.
#
#   bash xbm_rewrite_and_info.sh BIN_DIR SYSTEM_NAME
set -uo pipefail

source "$(dirname "$0")/script_prelude.bash"

cp /usr/include/X11/bitmaps/star star.xbm
# 16-bit values, a comment and odd spacing: the rewrite gives the filter's own 8-bit form.
printf '/* a cursor */\n#define odd_width 10\n#define odd_height 2\nstatic short odd_bits[] = {\n   0x0201,   0x0003};\n' >odd.xbm
pixels() { timeout 20 xbmtopbm "$1" | pnmtoplainpnm | tail -n +3 | tr -d ' \n'; }

# ---- XBM to XBM -------------------------------------------------------------------------------
# ARGS|OUTPUT|IDENTIFIER|INVERTED: the run, the file it writes, the name inside, whether the
# pixels are the source's inverted.
mapfile -t rows <<'ROWS'
--name cursor star.xbm cursor.xbm|cursor.xbm|cursor|no
--invert star.xbm inverted.xbm|inverted.xbm|inverted_xbm|yes
star.xbm plain.xbm|plain.xbm|plain_xbm|no
--from xbm --to xbm star.xbm noext|noext|noext|no
--invert --name star2 odd.xbm odd2.xbm|odd2.xbm|star2|yes
ROWS
for row in "${rows[@]}"; do
  IFS='|' read -r args output identifier inverted <<<"$row"
  # shellcheck disable=SC2086
  "${tool[@]}" convert $args || { fail "convert $args failed"; continue; }
  source=${args##* }
  source=$(awk '{print $(NF-1)}' <<<"$args")
  want=$(pixels "$source")
  [ "$inverted" = yes ] && want=$(xbmtopbm "$source" | pnminvert | pnmtoplainpnm | tail -n +3 | tr -d ' \n')
  [ "$(pixels "$output")" = "$want" ] || fail "convert $args: other pixels"
  grep -q "^#define ${identifier}_width " "$output" || fail "convert $args: have $(head -1 "$output")"
  grep -q "^static unsigned char ${identifier}_bits\[\] = {" "$output" ||
    fail "convert $args: have '$(grep bits "$output")'"
done
# The rewrite is what a save of the same pixels from PBM gives, byte for byte.
xbmtopbm odd.xbm >odd.pbm
"${tool[@]}" convert odd.xbm canonical.xbm && "${tool[@]}" convert odd.pbm canonical_ref.xbm &&
  "${tool[@]}" convert --name canonical odd.pbm canonical_ref.xbm
"${tool[@]}" convert --name canonical odd.xbm canonical.xbm
cmp -s canonical.xbm canonical_ref.xbm || fail "the rewrite differs from the save of the same pixels"
# In place: the input is read whole before the output is written.
cp star.xbm self.xbm
"${tool[@]}" convert --invert --name self self.xbm self.xbm || fail "convert self.xbm self.xbm failed"
[ "$(pixels self.xbm)" = "$(xbmtopbm star.xbm | pnminvert | pnmtoplainpnm | tail -n +3 | tr -d ' \n')" ] ||
  fail "in place: other pixels"
[ "$(ls -A | grep -c xbmtool)" -eq 0 ] || fail "in place: staged files left: $(ls -A)"
# Standard input and output.
"${tool[@]}" convert --from xbm --to xbm --name piped - - <star.xbm >piped.xbm || fail "convert - - failed"
have=$("${tool[@]}" convert --to xbm - - <star.xbm 2>&1 >/dev/null | tr -d '\r')
[ "$have" = "xbmtool: standard input: XBM text, it seems: name it with --from xbm to rewrite it" ] ||
  fail "convert --to xbm - - < star.xbm: have '$have'"
[ "$(pixels piped.xbm)" = "$(pixels star.xbm)" ] || fail "- to -: other pixels"
# A refused XBM input leaves no output.
printf '#define a_width 8\n' >bad.xbm
"${tool[@]}" convert bad.xbm never.xbm 2>/dev/null && fail "convert bad.xbm: have success"
[ ! -e never.xbm ] || fail "a refused XBM input left never.xbm"

# ---- info on every format, mixed ---------------------------------------------------------------
printf 'P1\n3 2\n1 0 0\n0 0 1\n' >a.pbm
printf 'P5\n4 3\n255\n' >a.pgm && head -c 12 /dev/zero >>a.pgm
printf 'P3\n2 1\n65535\n0 0 0 65535 65535 65535\n' >a.ppm
# netpbm's pnmtopng keeps the depth and colour type that it is given.
printf 'P6\n5 4\n255\n' >rgb.ppm && head -c 60 /dev/urandom >>rgb.ppm && pnmtopng -force rgb.ppm >rgb.png 2>/dev/null
printf 'P5\n6 2\n65535\n' >grey16.pgm && head -c 24 /dev/urandom >>grey16.pgm && pnmtopng -force grey16.pgm >grey16.png 2>/dev/null
printf 'P6\n7 1\n255\n' >rgba.ppm && head -c 21 /dev/urandom >>rgba.ppm
printf 'P5\n7 1\n255\n\001\002\003\004\005\006\007' >alpha.pgm
pnmtopng -force -alpha=alpha.pgm rgba.ppm >rgba.png 2>/dev/null
cp a.pbm pbm_named.png
pnmtopnm -plain a.pgm >plain.pgm 2>/dev/null || pamtopnm -plain a.pgm >plain.pgm
pnmtopng -force -alpha=alpha.pgm alpha.pgm >grey_alpha.png 2>/dev/null
printf 'P6\n2 1\n255\n\377\000\000\000\377\000' | pnmtopng >palette.png 2>/dev/null
printf 'P4\n3 2\n\200\040' >raw.pbm
# FILE|TEXT: the format, netpbm's form and maxval, PNG's colour type and depth (a 16-bit grey and
# an 8-bit grey with alpha both take 16 bits a pixel).
rows=(
  "a.pbm|a.pbm: PBM plain, 3 x 2, 1 bit per pixel"
  "raw.pbm|raw.pbm: PBM raw, 3 x 2, 1 bit per pixel"
  "a.pgm|a.pgm: PGM raw, 4 x 3, maxval 255, 8 bits per pixel"
  "plain.pgm|plain.pgm: PGM plain, 4 x 3, maxval 255, 8 bits per pixel"
  "a.ppm|a.ppm: PPM plain, 2 x 1, maxval 65535, 48 bits per pixel"
  "rgb.ppm|rgb.ppm: PPM raw, 5 x 4, maxval 255, 24 bits per pixel"
  "rgb.png|rgb.png: PNG, 5 x 4, RGB, 8-bit samples, 24 bits per pixel"
  "grey16.png|grey16.png: PNG, 6 x 2, grey, 16-bit samples, 16 bits per pixel"
  "grey_alpha.png|grey_alpha.png: PNG, 7 x 1, grey and alpha, 8-bit samples, 16 bits per pixel"
  "palette.png|palette.png: PNG, 2 x 1, palette, 1-bit indices, 1 bit per pixel"
  "rgba.png|rgba.png: PNG, 7 x 1, RGB and alpha, 8-bit samples, 32 bits per pixel"
  "pbm_named.png|pbm_named.png: PBM plain, 3 x 2, 1 bit per pixel"
  "star.xbm|star.xbm: XBM, 16 x 16, 1 bit per pixel, image size 64 bytes, 8-bit values, identifier star, hotspot 7,7"
)
files=()
want=""
for row in "${rows[@]}"; do
  IFS='|' read -r file text <<<"$row"
  files+=("$file")
  want+="$text"$'\n'
done
have=$("${tool[@]}" info "${files[@]}" | tr -d '\r')
[ "$have"$'\n' = "$want" ] || fail "info on every format: have
$have
want
$want"
"${tool[@]}" info --json a.pbm a.ppm rgba.png star.xbm missing.png grey16.png grey_alpha.png \
  palette.png a.pgm >info.json 2>/dev/null
[ $? -eq 1 ] || fail "info --json with a missing file: want status 1"
tr -d '\r' <info.json >info.lf.json
"$python" - info.lf.json <<'PY' || fail "info --json: have $(cat info.lf.json)"
import json, sys
a, b, c, d, e, f, g, h, i = (json.loads(line) for line in open(sys.argv[1]))
assert a == {"file": "a.pbm", "format": "pbm", "width": 3, "height": 2, "bitsPerPixel": 1,
             "encoding": "plain"}, a
assert b == {"file": "a.ppm", "format": "ppm", "width": 2, "height": 1, "bitsPerPixel": 48,
             "encoding": "plain", "maxval": 65535}, b
assert c["format"] == "png" and c["bitsPerPixel"] == 32 and c["colourType"] == "rgb-alpha" \
    and c["bitDepth"] == 8, c
assert (f["colourType"], f["bitDepth"], f["bitsPerPixel"]) == ("grey", 16, 16), f
assert (g["colourType"], g["bitDepth"], g["bitsPerPixel"]) == ("grey-alpha", 8, 16), g
assert (h["colourType"], h["bitDepth"]) == ("palette", 1), h
assert (i["encoding"], i["maxval"]) == ("raw", 255), i
# The keys that apply to every picture are XBM's too.
shared = {"file", "format", "width", "height", "bitsPerPixel"}
assert shared <= set(d) and d["format"] == "xbm" and d["identifier"] == "star", d
assert e["file"] == "missing.png" and e["codeName"] == "FLT_ERR_FILE_OPEN", e
PY
# A cut header is named as such.
printf 'P5\n4' >cut.pgm
check 1 "^xbmtool: cut.pgm: no valid width, height and maxval in the netpbm header$" info cut.pgm

[ $failures -eq 0 ] || echo "$failures failure(s)"
exit $((failures > 0))
