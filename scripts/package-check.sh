#!/usr/bin/env bash
# Builds the packages from build/native and build/windows (both built already) and uses them as an
# integrator would: the .deb installed with dpkg -i on this machine and removed again, the
# .tar.gz unpacked elsewhere, the Windows .zip unpacked and its tool run under Wine. Each installed
# tool must run from where it was installed, with nothing of the build tree.
set -uo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all
unset XBMTOOL_FILTER

failures=0
fail() {
  echo "package: FAIL: $*"
  failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample=/usr/include/X11/bitmaps/star

# The PNG at $1 has exactly the pixels of the sample, as netpbm's xbmtopbm reads it.
same_pixels() {
  /usr/bin/python3 - "$1" "$work/sample.pbm" <<'EOF'
import sys
from PIL import Image
png, pbm = Image.open(sys.argv[1]).convert('L'), Image.open(sys.argv[2]).convert('L')
assert png.size == pbm.size and list(png.getdata()) == list(pbm.getdata()), \
    ('have', png.size, 'want', pbm.size)
EOF
}
xbmtopbm "$sample" >"$work/sample.pbm"

# ---- Linux: .deb and .tar.gz ----------------------------------------------------------------------
(cd build/native && cpack -G "DEB;TGZ") >build/package-native.log 2>&1 ||
  { tail -n 30 build/package-native.log; exit 1; }
deb=$(ls build/native/packages/xbmfilter_*_amd64.deb 2>/dev/null | head -1)
tgz=$(ls build/native/packages/xbmfilter-*-Linux.tar.gz 2>/dev/null | head -1)
[ -f "$deb" ] && [ -f "$tgz" ] || { echo "package: no .deb or .tar.gz in build/native/packages"; exit 1; }

listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for want in ./usr/bin/xbmtool ./usr/lib/xbmfilter/xbmfilter.so ./usr/lib/xbmfilter/hostkernel.so \
    ./usr/share/man/man1/xbmtool.1 ./usr/share/bash-completion/completions/xbmtool \
    ./usr/include/xbmfilter/host_records.h ./usr/share/doc/xbmfilter/abi.md; do
  grep -qx -- "$want" <<<"$listing" || fail "$deb lacks $want"
done
# Its dependencies are Debian's, installable here.
apt-get install -s "$(realpath "$deb")" >"$work/apt.txt" 2>&1 ||
  fail "apt cannot install $deb: $(tail -3 "$work/apt.txt")"

# Installed on this machine, as on a fresh one (the tests run as root), and removed afterwards;
# a tool of another package at /usr/bin/xbmtool is never replaced.
owner=$(dpkg -S /usr/bin/xbmtool 2>/dev/null | cut -d: -f1)
if [ -e /usr/bin/xbmtool ] && [ "$owner" != xbmfilter ]; then
  fail "/usr/bin/xbmtool exists and is not this package's; not installing over it"
elif dpkg -i "$deb" >"$work/dpkg.txt" 2>&1; then
  trap 'dpkg -r xbmfilter >/dev/null 2>&1; rm -rf "$work"' EXIT
  tool=/usr/bin/xbmtool
  have=$("$tool" --version 2>&1) || fail "installed xbmtool --version: $have"
  [[ $have == "xbmtool "* ]] || fail "installed xbmtool --version: have '$have'"
  echo "package: installed $have from $(basename "$deb") ($(stat -c %s "$deb") bytes)"
  kernel=$(ldd "$tool" | awk '/hostkernel.so/ {print $3}')
  [ "$(realpath -m "$kernel")" = /usr/lib/xbmfilter/hostkernel.so ] ||
    fail "installed xbmtool takes hostkernel.so from '$kernel'"
  (cd "$work" && "$tool" convert "$sample" deb.png) || fail "installed xbmtool cannot convert"
  [ -f "$work/deb.png" ] && { same_pixels "$work/deb.png" || fail "installed xbmtool: other pixels"; }
  (cd "$work" && "$tool" info "$sample") >/dev/null || fail "installed xbmtool info failed"
  MANWIDTH=80 man xbmtool 2>/dev/null | grep -q -- "--columns" ||
    fail "man xbmtool does not tell --columns"
  completion=$(bash -c 'source "$1"; COMP_WORDS=(xbmtool con); COMP_CWORD=1; _xbmtool;
    echo "${COMPREPLY[*]}"; COMP_WORDS=(xbmtool convert --to ""); COMP_CWORD=3; _xbmtool;
    echo "${COMPREPLY[*]}"; COMP_WORDS=(xbmtool convert --j); COMP_CWORD=2; _xbmtool;
    echo "${COMPREPLY[*]}"' _ /usr/share/bash-completion/completions/xbmtool | tr '\n' '|')
  [ "$completion" = "convert|xbm pbm pgm ppm png|--jobs|" ] ||
    fail "bash completion: have '$completion'"
  dpkg -r xbmfilter >/dev/null 2>&1 || fail "dpkg -r xbmfilter failed"
  trap 'rm -rf "$work"' EXIT
  for f in /usr/bin/xbmtool /usr/lib/xbmfilter /usr/share/man/man1/xbmtool.1; do
    [ ! -e "$f" ] || fail "dpkg -r left $f"
  done
else
  fail "dpkg -i $deb: $(tail -5 "$work/dpkg.txt")"
fi

mkdir -p "$work/tgz" && tar -xzf "$tgz" -C "$work/tgz"
tool=$(find "$work/tgz" -path '*/bin/xbmtool' | head -1)
if [ -x "$tool" ]; then
  (cd "$work" && "$tool" convert "$sample" tgz.png && same_pixels tgz.png) ||
    fail "the .tar.gz's xbmtool does not convert where it was unpacked"
else
  fail "$tgz holds no bin/xbmtool"
fi

# ---- Windows: .zip --------------------------------------------------------------------------------
(cd build/windows && cpack -G ZIP) >build/package-windows.log 2>&1 ||
  { tail -n 30 build/package-windows.log; exit 1; }
zip=$(ls build/windows/packages/xbmfilter-*-win32.zip 2>/dev/null | head -1)
[ -f "$zip" ] || { echo "package: no .zip in build/windows/packages"; exit 1; }
mkdir -p "$work/zip" && unzip -q "$zip" -d "$work/zip"
top=$(find "$work/zip" -name xbmtool.exe -printf '%h\n' | head -1)
for want in xbmtool.exe xbmfilter.dll hostkernel.dll xbmfilter.def hostkernel.def doc/abi.md \
    include/filter_exports.h include/host_kernel.h include/host_records.h include/platform.h \
    include/result_codes.h; do
  [ -f "$top/$want" ] || fail "$zip lacks $want"
done
if [ -f "$top/xbmfilter.dll" ]; then
  debug=$(i686-w64-mingw32-objdump -h "$top/xbmfilter.dll" | grep -c '\.debug')
  [ "$debug" -eq 0 ] || fail "the zip's xbmfilter.dll keeps $debug debug sections"
  echo "package: $(basename "$zip"): xbmfilter.dll $(stat -c %s "$top/xbmfilter.dll") bytes" \
    "(built: $(stat -c %s build/windows/bin/xbmfilter.dll) bytes)"
fi
have=$(cd "$work" && wine "$top/xbmtool.exe" --version 2>&1 | tr -d '\r')
[[ $have == "xbmtool "* ]] || fail "the zip's xbmtool.exe --version: have '$have'"
cp "$sample" "$work/star.xbm"
(cd "$work" && wine "$top/xbmtool.exe" convert star.xbm zip.png >/dev/null 2>&1) ||
  fail "the zip's xbmtool.exe cannot convert"
[ -f "$work/zip.png" ] && { same_pixels "$work/zip.png" || fail "the zip's xbmtool.exe: other pixels"; }

[ $failures -eq 0 ] || echo "package: $failures failure(s)"
[ $failures -eq 0 ]
