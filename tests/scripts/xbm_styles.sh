#!/usr/bin/env bash
# The layouts of convert --style, over a table of pictures with and without a hotspot: x11 byte
# for byte what libX11's XWriteBitmapFile writes (run under an Xvfb of the check's own), x10 what
# netpbm's pbmtoxbm -x10 writes (the hotspot's defines behind the height line), host the filter's
# own bytes (the hotspot's defines in the form of its size lines). Each file read back with the
# picture's pixels by the readers that take its layout: x11 by the filter, libX11, netpbm,
# ImageMagick and Pillow; x10 by all of them but Pillow; host by the filter, libX11 and netpbm;
# each compiled as C.
# Also the identifiers that each style gives by default, a batch, the options in every spelling,
# and the bash completion.
#
#   bash xbm_styles.sh BIN_DIR SYSTEM_NAME      (SYSTEM_NAME Windows runs xbmtool.exe in wine)
set -uo pipefail

source "$(dirname "$0")/script_prelude.bash"
export LC_ALL=C.UTF-8
for need in cc xbmtopbm pbmtoxbm convert; do
  command -v "$need" >/dev/null || { echo "xbm_styles: $need is missing (scripts/setup.sh)"; exit 1; }
done
cc -O1 -o xreadbitmap "$scripts/xreadbitmap.c" -lX11 &&
  cc -O1 -o xwritebitmap "$scripts/xwritebitmap.c" -lX11 ||
  { echo "xbm_styles: cannot build the libX11 helpers"; exit 1; }

# XWriteBitmapFile needs a display: an Xvfb on a display number that it finds free itself
# (-displayfd), ended with the check.
xvfb_pid=""
on_exit() { [ -z "$xvfb_pid" ] || { kill "$xvfb_pid"; wait "$xvfb_pid"; } 2>/dev/null; }
x11_reference=0
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -nolisten tcp 3>display.txt 2>xvfb.log &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [ -s display.txt ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -s display.txt ]; then
    DISPLAY=":$(head -1 display.txt)"
    export DISPLAY
    x11_reference=1
  else
    fail "Xvfb did not start: $(cat xvfb.log)"
  fi
else
  missing "Xvfb (package xvfb), for the x11 layout against XWriteBitmapFile"
fi

# The pictures, random pixels with clear padding bits; what each reader gives back, as text
# (picture_pixels.py).
pixels() { "$python" "$scripts/picture_pixels.py" "$@"; }
# The filter's layout, written from the pixels: the reference of host.
cat >host_layout.py <<'EOF'
import sys
pbm, name, hot = sys.argv[1], sys.argv[2], sys.argv[3]
d = open(pbm, "rb").read().split(b"\n", 2)
w, h = map(int, d[1].split())
s = (w + 7) // 8
body = d[2]
rev = lambda b: int("{:08b}".format(b)[::-1], 2)
out = "#define %s_width %d \n#define %s_height %d \n" % (name, w, name, h)
if hot:
    x, y = hot.split(",")
    out += "#define %s_x_hot %s \n#define %s_y_hot %s \n" % (name, x, name, y)
out += "static unsigned char %s_bits[] = { " % name
for r in range(h):
    out += "\n" + "".join(" 0x%02x ," % rev(b) for b in body[r * s:(r + 1) * s])
out = out[:-1] + "}; \n"
sys.stdout.write(out)
EOF
# Under memcheck (light) three of them: one byte, two bytes a row, three bytes a row.
sizes="(1, 1), (7, 3), (8, 8), (9, 2), (16, 16), (17, 5), (1203, 37)"
[ $light -eq 1 ] && sizes="(1, 1), (9, 2), (17, 5)"
"$python" - "$sizes" <<'EOF'
import random, sys
random.seed(27)
for w, h in eval("[" + sys.argv[1] + "]"):
    s, pad = (w + 7) // 8, (w + 7) // 8 * 8 - w
    data = bytearray()
    for _ in range(h):
        row = bytearray(random.getrandbits(8) for _ in range(s))
        row[-1] &= (0xFF << pad) & 0xFF
        data += row
    open("p%dx%d.pbm" % (w, h), "wb").write(b"P4\n%d %d\n" % (w, h) + bytes(data))
EOF

# read_back READER FILE: the pixels that READER reads from FILE.
read_back() {
  case $1 in
    filter) "${tool[@]}" convert --to pbm "$2" read.pbm 2>/dev/null ;;
    libX11) ./xreadbitmap "$2" >read.pbm 2>/dev/null ;;
    netpbm) xbmtopbm "$2" >read.pbm 2>/dev/null ;;
    ImageMagick) convert "$2" pbm:- >read.pbm 2>/dev/null ;;
    Pillow) pixels --pillow "$2" 2>/dev/null; return ;;
  esac && pixels read.pbm
}
declare -A readers=(
  [host]="filter libX11 netpbm"
  [x11]="filter libX11 netpbm ImageMagick Pillow"
  [x10]="filter libX11 netpbm ImageMagick"
)

mkdir -p host x11 x10 reference
pictures=0
for input in p*.pbm; do
  name=${input%.pbm}
  read -r w h < <(sed -n 2p "$input")
  # Without a hotspot, with one on the last column of the middle row, and inverted (which the
  # filter does by complementing its values, the bits behind the last pixel too: x11 and x10
  # write them clear, as their references do). source is the picture that the file must hold.
  for hot in "" "$((w - 1)),$((h / 2))" invert; do
    options=()
    source=$input
    case $hot in
      invert) options=(--invert); pnminvert "$input" >inverted.pbm; source=inverted.pbm; hot="" ;;
      ?*) options=(--hotspot "$hot") ;;
    esac
    case=$name${hot:+ with hotspot $hot}${options[0]:+ ${options[0]}}
    pixels "$source" >want.txt
    for style in host x11 x10; do
      rm -f "$style/$name.xbm"
      "${tool[@]}" convert --style "$style" "${options[@]}" "$input" "$style/$name.xbm" ||
        { fail "$case, $style: conversion failed"; continue; }
    done
    # The references.
    "$python" host_layout.py "$source" "${name}_xbm" "$hot" >reference/host.xbm
    pbmtoxbm -x10 -name "$name" "$source" >reference/x10.xbm
    if [ -n "$hot" ]; then
      awk -v n="$name" -v x="${hot%,*}" -v y="${hot#*,}" \
        '{ print } NR == 2 { print "#define " n "_x_hot " x; print "#define " n "_y_hot " y }' \
        reference/x10.xbm >reference/x10_hot.xbm
      mv reference/x10_hot.xbm reference/x10.xbm
    fi
    # The filter's own values complement the padding bits as well.
    [ "${options[0]:-}" = --invert ] ||
      cmp -s host/"$name".xbm reference/host.xbm || fail "$case, host: other bytes than the filter's own"
    cmp -s x10/"$name".xbm reference/x10.xbm || fail "$case, x10: other bytes than pbmtoxbm -x10's"
    if [ "$x11_reference" = 1 ]; then
      rm -f "reference/$name"
      # XWriteBitmapFile names the picture after its file as it stands.
      # shellcheck disable=SC2086
      ./xwritebitmap "reference/$name" ${hot/,/ } <"$source" || fail "$case: XWriteBitmapFile failed"
      cmp -s x11/"$name".xbm "reference/$name" || fail "$case, x11: other bytes than XWriteBitmapFile's"
    fi
    # Read back by each reader of the layout.
    for style in host x11 x10; do
      for reader in ${readers[$style]}; do
        read_back "$reader" "$style/$name.xbm" >have.txt
        cmp -s have.txt want.txt || fail "$case, $style: $reader reads other pixels"
      done
      # The filter's reader and Pillow's find the hotspot (Pillow's in an identifier without "_").
      info=$("${tool[@]}" info "$style/$name.xbm" 2>&1 | tr -d '\r')
      if [ -n "$hot" ]; then
        [[ $info == *", hotspot $hot" ]] || fail "$case, $style: info says '$info'"
      else
        [[ $info != *hotspot* ]] || fail "$case, $style: info says '$info'"
      fi
    done
    if [ -n "$hot" ]; then
      "$python" -c "from PIL import Image
import sys
assert Image.open(sys.argv[1]).info.get('hotspot') == ($hot,), Image.open(sys.argv[1]).info" \
        "x11/$name.xbm" 2>/dev/null || fail "$case, x11: Pillow reads another hotspot"
    fi
    pictures=$((pictures + 1))
  done
done
want_cases=21
[ $light -eq 1 ] && want_cases=9
[ "$pictures" -eq $want_cases ] || fail "have $pictures cases, want $want_cases"
# Every layout compiles as C, the hotspot's defines with it.
for style in host x11 x10; do
  id=p17x5
  [ $style = host ] && id=p17x5_xbm
  "${tool[@]}" convert --style $style --hotspot 3,4 p17x5.pbm "$style/p17x5.xbm" &&
    printf '#include "%s/p17x5.xbm"\nint main(void) { return %s_bits[0] + %s_x_hot + %s_height; }\n' \
      "$style" $id $id $id >compiled.c && cc -Wall -Werror -Wno-unused -c -o compiled.o compiled.c ||
    fail "$style: the C compiler does not take the file"
done
# The other readers do not take the filter's layout (the reason for x11 and x10); should that
# change, the help and the man page would say too little.
read_back ImageMagick host/p9x2.xbm >/dev/null && fail "ImageMagick reads the host layout now"
read_back Pillow host/p9x2.xbm >/dev/null && fail "Pillow reads the host layout now"
read_back Pillow x10/p9x2.xbm >/dev/null && fail "Pillow reads the x10 layout now"

# ---- the identifier that each style gives ------------------------------------------------------
cp p9x2.pbm back.pbm
cp p9x2.pbm "my pic.v2.pbm"
cp p9x2.pbm 9lives.pbm
# ARGS|IDENTIFIER: the words of the run, separated by ";", and the identifier in the file that
# it writes (the last word; "-" is standard output, with back.pbm on standard input).
mapfile -t rows <<'ROWS'
back.pbm;back.xbm|back_xbm
--style;host;back.pbm;back.xbm|back_xbm
--style;x11;back.pbm;back.xbm|back
--style;x10;back.pbm;back.xbm|back
--style;x11;--to;xbm;back.pbm;back|back
--style;x11;my pic.v2.pbm;my pic.v2.xbm|my_pic_v2
--style;x10;9lives.pbm;9lives.xbm|_9lives
--style;x11;--name;cursor;back.pbm;back.xbm|cursor
--style;x11;--to;xbm;back.pbm;-|back
--style;x10;--to;xbm;--from;pbm;-;-|noname
--to;xbm;back.pbm;-|back_xbm
ROWS
for row in "${rows[@]}"; do
  IFS='|' read -r args identifier <<<"$row"
  IFS=';' read -ra words <<<"$args"
  output=${words[-1]}
  rm -f written.xbm
  if [ "$output" = - ]; then
    "${tool[@]}" convert "${words[@]}" <back.pbm >written.xbm
  else
    rm -f "$output"
    "${tool[@]}" convert "${words[@]}" && cp "$output" written.xbm
  fi || { fail "convert ${args//;/ } failed"; continue; }
  head -1 written.xbm | tr -d '\r' | grep -q "^#define ${identifier}_width " ||
    fail "convert ${args//;/ }: have '$(head -1 written.xbm)', want the identifier $identifier"
done

# ---- a batch writes what one conversion writes -------------------------------------------------
mkdir -p batch single
for style in x11 x10; do
  rm -f batch/* single/*
  "${tool[@]}" convert --style "$style" --to xbm -o batch p9x2.pbm p17x5.pbm x11/p1x1.xbm ||
    fail "batch --style $style failed"
  for input in p9x2.pbm p17x5.pbm x11/p1x1.xbm; do
    stem=$(basename "${input%.*}")
    "${tool[@]}" convert --style "$style" "$input" "single/$stem.xbm"
    cmp -s "batch/$stem.xbm" "single/$stem.xbm" || fail "batch --style $style: $stem differs"
  done
done
check 2 "^xbmtool: convert: --style and --hotspot apply to an XBM output only" \
  convert --style x11 --to pbm -o batch x11/p1x1.xbm
check 2 "^xbmtool: convert: --style and --hotspot apply to an XBM output only" \
  convert --style x11 x11/p1x1.xbm out.pbm
check 2 "^xbmtool: --style: host, x11 or x10 is wanted, not \"gif\"$" convert --style gif p9x2.pbm out.xbm
check 2 "^xbmtool: --style: host, x11 or x10 is wanted, not \"gif\"$" convert --style=gif p9x2.pbm out.xbm

# ---- the options in every spelling, with "--" in front of the files and without -------------------
mkdir -p plain parsed
for style in host x11 X10; do
  for form in "--style $style --hotspot 2,1" "--hotspot=2,1 --to xbm --style=$style" "--style $style"; do
    rm -f plain/* parsed/*
    # shellcheck disable=SC2086
    "${tool[@]}" convert $form p9x2.pbm plain/p.xbm &&
      "${tool[@]}" convert $form -- p9x2.pbm parsed/p.xbm || { fail "convert $form failed"; continue; }
    cmp -s plain/p.xbm parsed/p.xbm || fail "convert $form: without \"--\" other bytes"
  done
done

# ---- the bash completion offers the styles -----------------------------------------------------
# The completion as the build makes it from the command-line table (beside the real bin folder,
# which the module's link names where the tool is a wrapper).
if [ "$system" != Windows ]; then
  completion=$(dirname "$(realpath "$bin_dir/xbmfilter.so")")/../packaging/xbmtool.bash-completion
  [ -f "$completion" ] || fail "the build made no $completion"
  have=$(bash -c 'shopt -s extglob; source "$1"
    offers() { COMP_CWORD=$1; shift; COMP_WORDS=("$@"); _xbmtool; printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "; }
    offers 3 xbmtool convert --style ""; offers 2 xbmtool convert --style=x1; offers 2 xbmtool convert --hot
    offers 3 xbmtool convert --hotspot n' _ "$completion" | tr '\n' '|')
  [ "$have" = "host x10 x11|--style=x10 --style=x11|--hotspot|none|" ] ||
    fail "bash completion: have '$have'"
fi

[ ${#skipped[@]} -eq 0 ] || echo "xbm_styles: skipped: ${skipped[*]}"
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "xbm styles: all checks passed"
