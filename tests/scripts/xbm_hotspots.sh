#!/usr/bin/env bash
# Hotspots through a save, in every style: an XBM input's kept (also in place, renamed and
# inverted), --hotspot X,Y setting one (on any input), --hotspot none dropping it, each written
# behind the height line in the style's form and read back by the filter's reader; a hotspot
# outside the picture, given or found in the input, refused with a message and nothing written.
#
#   bash xbm_hotspots.sh BIN_DIR SYSTEM_NAME      (SYSTEM_NAME Windows runs xbmtool.exe in wine)
set -uo pipefail

source "$(dirname "$0")/script_prelude.bash"

# A 9 x 2 cursor with its hotspot at 3,1, the same without one, and its pixels as PBM.
xbm() {  # NAME X_HOT Y_HOT (none: no hotspot)
  printf '#define %s_width 9\n#define %s_height 2\n' "$1" "$1"
  [ "$2" = none ] || printf '#define %s_x_hot %s\n#define %s_y_hot %s\n' "$1" "$2" "$1" "$3"
  printf 'static unsigned char %s_bits[] = {\n   0xff, 0x01, 0xa5, 0x00};\n' "$1"
}
xbm cur 3 1 >cur.xbm
xbm nohot none >nohot.xbm
xbm far 9 0 >far.xbm
xbm low 0 2 >low.xbm
xbm neg -1 -1 >neg.xbm
printf 'P4\n9 2\n\377\200\245\000' >pic.pbm
pixels() { xbmtopbm "$1" 2>/dev/null | pnmtoplainpnm | tail -n +3 | tr -d ' \n'; }
want_pixels=$(pixels cur.xbm)

# ---- kept, set and dropped --------------------------------------------------------------------
# ARGS|HOTSPOT: the run (its last word the output, every output's identifier "out", or "cursor"
# with --name) and the hotspot that the output must hold, or none.
mapfile -t rows <<'ROWS'
cur.xbm out.xbm|3,1
--hotspot 5,0 cur.xbm out.xbm|5,0
--hotspot none cur.xbm out.xbm|none
--hotspot=8,1 pic.pbm out.xbm|8,1
pic.pbm out.xbm|none
nohot.xbm out.xbm|none
--hotspot 0,0 nohot.xbm out.xbm|0,0
--name cursor --invert inplace.xbm inplace.xbm|3,1
ROWS
for style in host x11 x10; do
  # The form of the defines: the filter's size lines end with a blank, X11's and netpbm's not.
  blank=""
  [ "$style" = host ] && blank=" "
  for row in "${rows[@]}"; do
    IFS='|' read -r args hotspot <<<"$row"
    cp cur.xbm inplace.xbm
    rm -f out.xbm
    output=${args##* }
    # shellcheck disable=SC2086
    "${tool[@]}" convert --style "$style" $args 2>err.txt ||
      { fail "$style: convert $args failed: $(tr -d '\r' <err.txt)"; continue; }
    id=out
    [ "$style" = host ] && id=out_xbm
    [[ $args == --name* ]] && id=cursor
    tr -d '\r' <"$output" >written.xbm
    lines=$(sed -n '3,4p' written.xbm)
    info=$("${tool[@]}" info "$output" 2>&1 | tr -d '\r')
    if [ "$hotspot" = none ]; then
      grep -q _hot written.xbm && fail "$style: convert $args: have a hotspot ($lines)"
      [[ $info == *hotspot* ]] && fail "$style: convert $args: info says '$info'"
    else
      want="#define ${id}_x_hot ${hotspot%,*}$blank"$'\n'"#define ${id}_y_hot ${hotspot#*,}$blank"
      [ "$lines" = "$want" ] || fail "$style: convert $args: have '$lines', want '$want'"
      [[ $info == *", hotspot $hotspot" ]] || fail "$style: convert $args: info says '$info'"
    fi
    have_pixels=$(pixels "$output")
    [[ $args == *--invert* ]] && have_pixels=$(xbmtopbm "$output" | pnminvert | pnmtoplainpnm | tail -n +3 | tr -d ' \n')
    [ "$have_pixels" = "$want_pixels" ] || fail "$style: convert $args: other pixels"
  done
done

# ---- refused ----------------------------------------------------------------------------------
# Outside the picture: x at the width, y at the height, or negative. Nothing is written, and a
# file in the output's place stays as it was.
outside() {  # STATUS MESSAGE ARGS...
  local status=$1 message=$2
  shift 2
  echo old >out.xbm
  check "$status" "$message" convert "$@"
  [ "$(cat out.xbm)" = old ] || fail "convert $*: the old out.xbm was changed"
  if ls -A | grep -q xbmtool; then fail "convert $*: left $(ls -A | grep xbmtool)"; fi
}
for style in host x11 x10; do
  outside 1 "^xbmtool: pic.pbm: --hotspot 9,0 lies outside the picture \(9 x 2 pixels\)$" \
    --style "$style" --hotspot 9,0 pic.pbm out.xbm
  outside 1 "^xbmtool: cur.xbm: --hotspot 0,2 lies outside the picture \(9 x 2 pixels\)$" \
    --style "$style" --hotspot 0,2 cur.xbm out.xbm
  for input in far:9,0 low:0,2 neg:-1,-1; do
    outside 1 "^xbmtool: ${input%:*}.xbm: its hotspot ${input#*:} lies outside the picture \(9 x 2 pixels\); --hotspot X,Y sets another, --hotspot none drops it$" \
      --style "$style" "${input%:*}.xbm" out.xbm
  done
  check 0 "^$" convert --style "$style" --hotspot none far.xbm out.xbm
  check 0 "^$" convert --style "$style" --hotspot 8,1 far.xbm out.xbm
  check 0 "hotspot 8,1$" info out.xbm
done
for value in -1,0 3 3,1,2 a,b 3,-0 "" 99999999999,0 2147483648,0 "none,"; do
  outside 2 "^xbmtool: --hotspot: X,Y \(whole numbers from 0, such as 3,1\) or none is wanted, not \"$value\"" \
    --hotspot "$value" pic.pbm out.xbm
done
outside 2 "^xbmtool: convert: --style and --hotspot apply to an XBM output only" --hotspot 1,1 cur.xbm out.pbm
outside 2 "^xbmtool: convert: --style and --hotspot apply to an XBM output only" --hotspot none --to png cur.xbm -
# The largest hotspot that the option takes is refused as outside, not as a number.
outside 1 "^xbmtool: pic.pbm: --hotspot 2147483647,0 lies outside the picture" --hotspot 2147483647,0 pic.pbm out.xbm

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "xbm hotspots: all checks passed"
