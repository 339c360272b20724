#!/usr/bin/env bash
# xbmtool info against netpbm: on X11's own bitmaps and on files that other writers made, the
# dimensions must be those that xbmtopbm finds; malformed files are refused with their codes.
set -euo pipefail
source "$(dirname "$0")/script_prelude.bash"
# A persistent wine server spares every wine start its set-up (seconds each).
[ "$system" = Windows ] && { wineserver -p 2>/dev/null || true; }

files=()
for f in /usr/include/X11/bitmaps/*; do
  head -c 200 "$f" | grep -q '#define' && files+=("$f")
done
[ ${#files[@]} -gt 20 ] || { echo "info_interop: X11 bitmaps missing (package xbitmaps)"; exit 1; }

# Pictures from other writers: netpbm (8- and 16-bit values), ImageMagick, Pillow.
pbmmake -gray 37 5 > "$work/gray.pbm"
pbmtoxbm "$work/gray.pbm" > "$work/netpbm.xbm"
pbmtoxbm -x10 "$work/gray.pbm" > "$work/netpbm10.xbm"
files+=("$work/netpbm.xbm" "$work/netpbm10.xbm")
if command -v convert >/dev/null && convert "$work/gray.pbm" "$work/magick.xbm" 2>/dev/null; then
  files+=("$work/magick.xbm")
fi
# Debian's python3-pil serves the system interpreter, which need not be the first on PATH.
if "$python" -c 'import PIL' 2>/dev/null; then
  "$python" -c "from PIL import Image; Image.open('$work/gray.pbm').convert('1').save('$work/pillow.xbm')"
  files+=("$work/pillow.xbm")
fi

for f in "${files[@]}"; do
  # Through a file: pnmfile stops reading after the header, which would break a pipe.
  xbmtopbm "$f" > "$work/want.pbm" 2>/dev/null || true
  want=$(pnmfile "$work/want.pbm" | sed -E 's/.* ([0-9]+) by ([0-9]+).*/\1 x \2/')
  have=$("${tool[@]}" info "$f" 2>&1 | tr -d '\r' | sed -E 's/.*: XBM, ([0-9-]+ x [0-9-]+),.*/\1/')
  [ "$have" = "$want" ] || fail "$f: have '$have', want '$want'"
done

# Refusals: file content and the code that must be reported.
printf '999\n#define a_width 8\n#define a_height 1\nchar a_bits[]={0};\n' > "$work/dxf.xbm"
printf '  0\r\nSECTION\n' > "$work/section.xbm"
: > "$work/empty.xbm"
printf '#define a_width 0\n#define a_height 1\nchar a_bits[]={0};\n' > "$work/zero.xbm"
printf '#define a_width 8\n#define a_height 1\nchar a_bits[]={0}; \xe9\n' > "$work/latin1.xbm"
printf '#define a_width 8\n#define a_height 1\nstatic int a_bits[]={0};\n' > "$work/int.xbm"
for case in dxf:-9 section:-9 empty:-37 zero:-9 latin1:-37 int:-9; do
  name=${case%%:*}
  code=${case#*:}
  set +e
  message=$("${tool[@]}" info --verbose "$work/$name.xbm" 2>&1 >/dev/null | tr -d '\r')
  status=$?
  set -e
  [ $status -eq 1 ] || fail "$name: exit status $status, want 1"
  case $message in
    "xbmtool: $work/$name.xbm"[:\ ]*"(code $code)") ;;
    *) fail "$name: have '$message', want code $code" ;;
  esac
done

# Several files: the good ones are reported, the bad one on standard error, status 1.
set +e
out=$("${tool[@]}" info "${files[0]}" "$work/empty.xbm" "${files[1]}" 2>/dev/null | tr -d '\r' | wc -l)
status=$?
set -e
[ "$out" -eq 2 ] || fail "info on three files printed $out lines, want 2"

echo "info_interop: ${#files[@]} files compared, $failures failures"
[ $failures -eq 0 ]
