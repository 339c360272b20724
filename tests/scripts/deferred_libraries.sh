#!/usr/bin/env bash
# libpng and libm are loaded by the conversions that need them (a PNG read or written, a
# dithered picture), not by every start: xbmtool names neither among the libraries it needs, and
# in a mount namespace where both are unreadable every other conversion still works, while those
# that need one fail with the library's name and leave nothing behind.
#   bash deferred_libraries.sh BIN_DIR SYSTEM_NAME
# Needs root (unshare, mount); under CI=true a missing capability fails. The Windows build links
# its PNG code and runtime in: nothing to check there.
set -uo pipefail
source "$(dirname "$0")/script_prelude.bash"
if [ "$system" = Windows ]; then
  echo "deferred_libraries: nothing is loaded later on Windows"
  exit 0
fi

needed=$(readelf -d "$tool_binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | xargs)
# A build that takes the C++ runtime from its shared library (the sanitizers') has libm with it.
libraries=(libpng libz libm)
math_hidden=1
[[ " $needed " != *" libstdc++"* ]] || { libraries=(libpng libz); math_hidden=0; }
for library in "${libraries[@]}"; do
  [[ " $needed " != *" $library"* ]] || fail "xbmtool needs ${library} at its start: $needed"
done

library_file() { realpath "$(ldconfig -p | awk -v name="$1" '$1 == name && /x86-64/ {print $NF; exit}')"; }
png_file=$(library_file libpng16.so.16)
math_file=$(library_file libm.so.6)
[ $math_hidden -eq 1 ] || math_file=
# Runs a command in a mount namespace where the libraries are empty files.
hidden=(unshare -m bash -c 'for file in $1 $2; do mount --bind /dev/null "$file" || exit 9; done
  shift 2; exec "$@"' _ "$png_file" "$math_file")
# check (script_prelude.bash) with the tool run there.
check_hidden() {
  local -a tool=("${hidden[@]}" "${tool[@]}")
  check "$@"
}

printf 'P5\n3 2\n255\n\0\100\200\300\340\377' >grey.pgm
printf 'P4\n9 2\n\377\200\0\0' >pic.pbm
"${tool[@]}" convert pic.pbm pic.xbm && "${tool[@]}" convert pic.xbm pic.png ||
  fail "the fixtures cannot be made"
if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
  missing "a mount namespace (unshare -m) to hide libpng and libm"
elif ! "${hidden[@]}" true; then
  fail "the libraries cannot be hidden"
else
  # m where the row needs libm hidden, the exit status, what the output must hold, the arguments.
  while IFS='|' read -r math want pattern args; do
    [ "$math" = - ] || [ $math_hidden -eq 1 ] || continue
    rm -rf out && mkdir out
    # shellcheck disable=SC2086
    check_hidden "$want" "$pattern" $args
    if [ "$want" -ne 0 ] && [ -n "$(ls -A out)" ]; then
      fail "$args: left $(ls -A out | xargs) behind"
    fi
  done <<EOF
-|0|^$|convert pic.xbm out/pic.pbm
-|0|^$|convert pic.pbm out/pic.xbm
-|0|^$|convert --threshold 30 grey.pgm out/grey.xbm
-|0|^$|convert --dither fs pic.pbm out/pic.xbm
-|1|out/pic.png: PNG needs libpng16.so.16, which cannot be loaded: .*libpng16|convert pic.xbm out/pic.png
-|1|pic.png: PNG needs libpng16.so.16, which cannot be loaded|convert pic.png out/pic.xbm
m|1|grey.pgm: dithering needs libm.so.6, which cannot be loaded: .*libm|convert --dither fs grey.pgm out/grey.xbm
m|1|dithering needs libm.so.6|convert --dither ordered grey.pgm out/grey.xbm
EOF
fi

for s in "${skipped[@]}"; do echo "deferred_libraries: skipped: $s"; done
if [ $failures -gt 0 ]; then echo "deferred_libraries: $failures failures"; exit 1; fi
echo "deferred_libraries: libpng and libm loaded only by the conversions that need them"
