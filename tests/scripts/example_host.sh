#!/usr/bin/env bash
# The example host (examples/host.c, plain C99 on the shipped headers) loads an XBM picture
# through the module and saves it again: the pixels are the source's as netpbm reads them, and
# the saved text is what xbmtool's save of the same pixels writes without a hotspot.
#
#   bash example_host.sh BIN_DIR SYSTEM_NAME
set -uo pipefail

source "$(dirname "$0")/script_prelude.bash"

if [ "$system" = Windows ]; then
  host=(wine "$bin_dir/example_host.exe")
  module=$bin_dir/xbmfilter.dll
else
  host=("$bin_dir/example_host")
  module=$bin_dir/xbmfilter.so
fi
pixels() { xbmtopbm "$1" | pnmtoplainpnm | tail -n +3 | tr -d ' \n'; }

for sample in star xlogo64 boxes; do
  cp "/usr/include/X11/bitmaps/$sample" "$sample.xbm"
  have=$("${host[@]}" "$module" "$sample.xbm" "copy_$sample.xbm" 2>&1 | tr -d '\r')
  [[ $have == "$sample.xbm: "*" saved as copy_$sample.xbm" ]] || { fail "host $sample: have '$have'"; continue; }
  [ "$(pixels "copy_$sample.xbm")" = "$(pixels "$sample.xbm")" ] || fail "host $sample: other pixels"
  # The module writes no hotspot, which xbmtool keeps from its input (star has one).
  "${tool[@]}" convert --hotspot none --name "copy_${sample}_xbm" "$sample.xbm" "ref_$sample.xbm" ||
    fail "xbmtool convert $sample failed"
  cmp -s "copy_$sample.xbm" "ref_$sample.xbm" || fail "host $sample: other text than xbmtool's save"
done
# The save empties an existing file: a longer old file over which a picture is saved keeps
# nothing behind the new text.
{ cat star.xbm; head -c 4096 /dev/zero | tr '\0' x; } >over.xbm
"${host[@]}" "$module" star.xbm over.xbm >/dev/null 2>&1 || fail "host star.xbm over.xbm failed"
# (the same name in another folder, as the name makes the identifier)
mkdir fresh && (cd fresh && "${host[@]}" "$module" ../star.xbm over.xbm >/dev/null 2>&1) ||
  fail "host star.xbm fresh/over.xbm failed"
cmp -s over.xbm fresh/over.xbm ||
  fail "host over a longer file: have $(stat -c %s over.xbm) bytes, want $(stat -c %s fresh/over.xbm)"
# A refusal and a usage error.
: >empty.xbm
have=$("${host[@]}" "$module" empty.xbm out.xbm 2>&1 | tr -d '\r')
status=$?
[[ $have == "host: empty.xbm: fltInfo refused it (code -37)" ]] || fail "host empty.xbm: have '$have'"
"${host[@]}" >/dev/null 2>&1
[ $? -eq 2 ] || fail "host without arguments: want status 2"

[ $failures -eq 0 ] || echo "$failures failure(s)"
exit $((failures > 0))
