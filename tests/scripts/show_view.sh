#!/usr/bin/env bash
# show draws what it reads, of every format the tool reads, shrunk by area: in braille cells
# under a UTF-8 locale and in ASCII shades elsewhere, each cell judged against the picture's
# share of black (show_judge.py); a fine checkerboard and a dithered photograph keep their tone
# rather than turning black; grey and colour as convert renders them by default; --invert.
#
#   bash show_view.sh BIN_DIR SYSTEM_NAME
set -uo pipefail

source "$(dirname "$0")/script_prelude.bash"
judge() { "$python" "$scripts/show_judge.py" "$@"; }
export LC_ALL=C.UTF-8

# A checkerboard of single pixels, 50 per cent black; the rose, dithered by the tool.
"$python" -c "
w, h = 61, 23
print('P1\n%d %d' % (w, h))
for y in range(h): print(' '.join(str((x + y) % 2) for x in range(w)))" >checker.pbm
convert rose: -resize 400% -colorspace gray rose.png
"${tool[@]}" convert --dither fs rose.png rose.xbm || fail "convert --dither fs rose.png"
"${tool[@]}" convert rose.xbm rose.pbm || fail "convert rose.xbm rose.pbm"

# PICTURE|SHOWN AS|COLUMNS: drawn in braille and judged cell by cell; the shares of black of
# picture and drawing within 2 points of each other.
cases=(
  "checker.pbm|checker.pbm|40"
  "checker.pbm|checker.pbm|10"
  "checker.pbm|checker.pbm|3"
  "rose.xbm|rose.pbm|100"
  "rose.xbm|rose.pbm|30"
  "rose.xbm|rose.pbm|13"
)
for row in "${cases[@]}"; do
  IFS='|' read -r file picture columns <<<"$row"
  "${tool[@]}" show --columns "$columns" "$file" >shown.txt || fail "show --columns $columns $file"
  shares=$(judge braille "$picture" shown.txt "$columns" 2>&1) || { fail "show --columns $columns $file: $shares"; continue; }
  read -r want have <<<"$shares"
  "$python" -c "import sys; sys.exit(abs($want - $have) > 0.02)" ||
    fail "show --columns $columns $file: have $have black, want $want"
done
# Without --columns, COLUMNS is the width.
"${tool[@]}" show --columns 13 rose.xbm >want.txt
COLUMNS=13 "${tool[@]}" show rose.xbm >have.txt
cmp -s want.txt have.txt || fail "COLUMNS=13 show rose.xbm: have $(cat have.txt)"
# The checkerboard at 1:2 has every cell half inked, never wholly.
"${tool[@]}" show --columns 10 checker.pbm >shown.txt
! grep -q $'\xe2\xa3\xbf' shown.txt || fail "the checkerboard at 1:2 has black cells: $(cat shown.txt)"

# Every format the tool reads, as convert renders it by default: the same drawing as of the XBM
# that convert saves; --invert and standard input alike.
convert rose: rose.ppm
convert rose: -colorspace gray rose.pgm
convert rose: -compress none rose-plain.ppm
convert rose: -colorspace gray -depth 16 rose16.png
convert rose: -alpha set -channel A -evaluate set 50% rose-alpha.png
for file in rose.ppm rose.pgm rose-plain.ppm rose16.png rose-alpha.png checker.pbm; do
  "${tool[@]}" convert "$file" saved.xbm || { fail "convert $file saved.xbm"; continue; }
  for options in "--columns 30" "--columns 30 --invert" "--columns 200"; do
    # shellcheck disable=SC2086
    "${tool[@]}" show $options saved.xbm >want.txt
    # shellcheck disable=SC2086
    "${tool[@]}" show $options "$file" >have.txt || fail "show $options $file"
    cmp -s want.txt have.txt || fail "show $options $file: have $(cat have.txt), want $(cat want.txt)"
  done
  "${tool[@]}" show --columns 30 - <"$file" >have.txt || fail "show - < $file"
  "${tool[@]}" show --columns 30 saved.xbm >want.txt
  cmp -s want.txt have.txt || fail "show - < $file: have $(cat have.txt)"
done
# --invert: the inverted picture's drawing.
"${tool[@]}" convert --invert rose.xbm inverted.xbm
"${tool[@]}" convert inverted.xbm inverted.pbm
"${tool[@]}" show --invert --columns 30 rose.xbm >shown.txt
judge braille inverted.pbm shown.txt >/dev/null || fail "show --invert rose.xbm: $(judge braille inverted.pbm shown.txt 2>&1)"

# ASCII shades where the locale is not UTF-8 (Windows' console is switched to UTF-8 always).
if [ "$system" != Windows ]; then
  for columns in 200 61 20 7; do
    for file in checker rose; do
      picture=$file.pbm
      LC_ALL=C "${tool[@]}" show --columns $columns "$picture" >shown.txt ||
        fail "LC_ALL=C show --columns $columns $picture"
      LC_ALL=C grep -q '[^][ .:=+*#%@(),:0-9a-z-]' shown.txt &&
        fail "LC_ALL=C show $picture: have other than ASCII shades: $(cat shown.txt)"
      judge ascii "$picture" shown.txt "$columns" >/dev/null ||
        fail "LC_ALL=C show --columns $columns $picture: $(judge ascii "$picture" shown.txt "$columns" 2>&1)"
    done
  done
fi

[ $failures -eq 0 ] || echo "$failures failure(s)"
exit $((failures > 0))
