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

# The artefact $1 carries the project's licence, as in LICENSE, in its file $2: the holder and
# every line of the text (a DEP-5 file indents them).
check_licence() {
  local line
  while IFS= read -r line; do
    [ -z "$line" ] || grep -qF -- "$line" "$2" || { fail "$1: $(basename "$2") lacks '$line'"; return; }
  done < <(sed -E 's/^MIT License$//; s/^Copyright \(c\) //' LICENSE)
}
# Every relative link of the README in $2 leads to a file there.
check_links() {
  local target
  while read -r target; do
    [ -e "$2/${target%%#*}" ] || fail "$1: README.md links to $target, which is not there"
  done < <(grep -oE '\]\([^):]+\)' "$2/README.md" | sed 's/^](//; s/)$//')
}
# The example host at $1, run with the module $2 (and the command before it in $3...), copies
# the sample: it tells what it saved, and the saved pixels are the sample's.
check_host() {
  local what=$1 module=$2 have; shift 2
  cp "$sample" "$work/star.xbm"
  have=$(cd "$work" && "$@" "$module" star.xbm host_copy.xbm 2>&1 | tr -d '\r')
  [ "$have" = "star.xbm: 16 x 16, saved as host_copy.xbm" ] || { fail "$what: have '$have'"; return; }
  [ "$(xbmtopbm "$work/host_copy.xbm" | md5sum)" = "$(md5sum <"$work/sample.pbm")" ] ||
    fail "$what: other pixels"
  rm -f "$work/host_copy.xbm"
}

# ---- Linux: cmake --install, as docs/building.md gives it -------------------------------------------
# Before cpack, which runs the build's own install steps: cmake --install runs none, so what it
# installs must be in the build tree as built.
cmake --install build/native --prefix "$work/installed" --strip >build/install-native.log 2>&1 ||
  fail "cmake --install --strip: $(grep -m1 -A2 'Error' build/install-native.log)"
if [ -x "$work/installed/bin/xbmtool" ]; then
  file "$work/installed/bin/xbmtool" | grep -q ', stripped' || fail "cmake --install --strip: have bin/xbmtool not stripped"
  "$work/installed/bin/xbmtool" convert "$sample" "$work/installed.png" ||
    fail "cmake --install: the installed xbmtool cannot convert"
fi

# ---- Linux: .deb and .tar.gz ----------------------------------------------------------------------
(cd build/native && cpack -G "DEB;TGZ") >build/package-native.log 2>&1 ||
  { tail -n 30 build/package-native.log; exit 1; }
deb=$(ls build/native/packages/xbmfilter_*_amd64.deb 2>/dev/null | head -1)
tgz=$(ls build/native/packages/xbmfilter-*-Linux.tar.gz 2>/dev/null | head -1)
[ -f "$deb" ] && [ -f "$tgz" ] || { echo "package: no .deb or .tar.gz in build/native/packages"; exit 1; }

listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for want in ./usr/bin/xbmtool ./usr/lib/xbmfilter/xbmfilter.so ./usr/lib/xbmfilter/hostkernel.so \
    ./usr/share/man/man1/xbmtool.1.gz ./usr/share/bash-completion/completions/xbmtool \
    ./usr/include/xbmfilter/host_records.h ./usr/share/doc/xbmfilter/abi.md \
    ./usr/share/doc/xbmfilter/xbmtool.md ./usr/share/doc/xbmfilter/output.md \
    ./usr/share/doc/xbmfilter/copyright ./usr/share/doc/xbmfilter/changelog.gz \
    ./usr/share/doc/xbmfilter/building.md ./usr/share/doc/xbmfilter/examples/host.c \
    "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/pkgconfig/xbmfilter.pc"; do
  grep -qx -- "$want" <<<"$listing" || fail "$deb lacks $want"
done
# The libraries are in a folder of the package's own, outside the loader's path: no maintainer
# script (ldconfig) is needed, and none is there.
scripts=$(dpkg-deb -I "$deb" | grep -oE '\b(preinst|postinst|prerm|postrm|triggers)\b' | paste -sd ' ')
[ -z "$scripts" ] || fail "$deb has maintainer scripts: $scripts"
[[ $(dpkg-deb -f "$deb" Recommends) == *bash-completion* ]] || fail "$deb does not recommend bash-completion"
# lintian's findings: those that stay, and why (the closing lines of this check print them), and
# nothing else. The maintainer's address is no real one.
lintian_known="bogus-mail-host bogus-mail-host-in-debian-changelog"
lintian --no-tag-display-limit "$deb" 2>/dev/null | grep -E '^[EWIP]: ' >"$work/lintian.txt"
while read -r _ _ tag _; do
  [[ " $lintian_known " == *" $tag "* ]] || fail "lintian: $(grep -m1 " $tag" "$work/lintian.txt")"
done <"$work/lintian.txt"
echo "package: lintian: $(awk '{print $1, $3}' "$work/lintian.txt" | sort | uniq -c | tr -s ' ' | tr '\n' ';')"
# xbmtool loads libpng at its first PNG, so the package names it among its dependencies itself.
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libpng16* ]] || fail "$deb does not depend on libpng: '$depends'"
[[ $depends == *libc6* ]] || fail "$deb does not depend on the C library: '$depends'"
dpkg-deb -x "$deb" "$work/deb-files"
# The licence, and the notice of the C++ runtime that the binaries carry (linked statically,
# so that they name no libstdc++ or libgcc_s).
check_licence "$deb" "$work/deb-files/usr/share/doc/xbmfilter/copyright"
for binary in usr/bin/xbmtool usr/lib/xbmfilter/hostkernel.so usr/lib/xbmfilter/xbmfilter.so; do
  if readelf -d "$work/deb-files/$binary" | grep -qE 'NEEDED.*(libstdc\+\+|libgcc_s)'; then
    fail "$binary links the C++ runtime dynamically; its copyright paragraph says statically"
  fi
done
grep -qF "GCC RUNTIME LIBRARY EXCEPTION" "$work/deb-files/usr/share/doc/xbmfilter/copyright" ||
  fail "$deb's copyright lacks the notice of the statically linked GCC runtime"
# The installed README's links lead to documents that are installed beside it.
check_links "$deb" "$work/deb-files/usr/share/doc/xbmfilter"
# The kernel exports its C functions only: the operations, the host services and the test
# controls.
others=$(nm -D --defined-only "$work/deb-files/usr/lib/xbmfilter/hostkernel.so" | awk '{print $3}' |
  grep -vE '^(host|hk)[A-Za-z]+$')
[ -z "$others" ] || fail "hostkernel.so exports more than its C functions: $(head -3 <<<"$others")"

# Its dependencies are Debian's, installable here.
apt-get install -s "$(realpath "$deb")" >"$work/apt.txt" 2>&1 ||
  fail "apt cannot install $deb: $(tail -3 "$work/apt.txt")"

mkdir -p "$work/comp/dir" && touch "$work/comp/c.xbm" "$work/comp/c.png" "$work/comp/c.txt" \
  "$work/comp/cbits" "$work/comp/dir/star" "$work/comp/dir/star.txt"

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
  # The tool carries the kernel: it needs no hostkernel.so and searches no folder of its own.
  if ldd "$tool" | grep -q hostkernel.so; then fail "installed xbmtool needs hostkernel.so"; fi
  if readelf -d "$tool" | grep -qE 'RUNPATH|RPATH'; then
    fail "installed xbmtool has a RUNPATH: $(readelf -d "$tool" | grep -E 'RUNPATH|RPATH')"
  fi
  kernel=$(ldd /usr/lib/xbmfilter/xbmfilter.so | awk '/hostkernel.so/ {print $3}')
  [ "$(realpath -m "$kernel")" = /usr/lib/xbmfilter/hostkernel.so ] ||
    fail "the installed module takes hostkernel.so from '$kernel'"
  (cd "$work" && "$tool" convert "$sample" deb.png) || fail "installed xbmtool cannot convert"
  [ -f "$work/deb.png" ] && { same_pixels "$work/deb.png" || fail "installed xbmtool: other pixels"; }
  (cd "$work" && "$tool" info "$sample") >/dev/null || fail "installed xbmtool info failed"
  # A host built against the installed package as its pkg-config file says, and run as it is:
  # it finds the kernel in the package's folder, which is not in the loader's path.
  flags=$(pkg-config --cflags --libs xbmfilter) || fail "pkg-config knows no xbmfilter"
  [[ $flags == *" /usr/lib/xbmfilter/hostkernel.so -Wl,-rpath,/usr/lib/xbmfilter"* ]] ||
    fail "pkg-config --cflags --libs xbmfilter: have '$flags'"
  if cc -std=c99 -Wall -Werror -pedantic-errors -o "$work/deb_host" \
      /usr/share/doc/xbmfilter/examples/host.c $flags 2>"$work/cc.txt"; then
    check_host "the host built with pkg-config" /usr/lib/xbmfilter/xbmfilter.so "$work/deb_host"
    kernel=$(ldd "$work/deb_host" | awk '/hostkernel.so/ {print $3}')
    [ "$kernel" = /usr/lib/xbmfilter/hostkernel.so ] ||
      fail "the host built with pkg-config takes hostkernel.so from '$kernel'"
  else
    fail "cc host.c \$(pkg-config --cflags --libs xbmfilter): $(head -3 "$work/cc.txt")"
  fi
  if ldconfig -p | grep -q hostkernel; then fail "hostkernel.so is in the loader's cache"; fi
  # The manual page: its sections, its references, and every option of every verb's --help.
  MANWIDTH=200 man xbmtool >"$work/man.txt" 2>/dev/null || fail "man xbmtool failed"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES \
      "SEE ALSO" XBMTOOL_FILTER "xbmtool info" "xbmtool convert" "xbmtool show" \
      "xbmtopbm(1)" "pbmtoxbm(1)" "pamditherbw(1)" /usr/lib/xbmfilter/xbmfilter.so; do
    grep -qF -- "$section" "$work/man.txt" || fail "man xbmtool lacks '$section'"
  done
  for verb in info convert show; do
    for option in $("$tool" $verb --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
      grep -qF -- "$option" "$work/man.txt" || fail "man xbmtool does not tell $verb's $option"
    done
  done
  # Its FILES section names what is installed: each path, and each document of the doc folder.
  files_section=$(sed -n '/^FILES/,/^EXAMPLES/p' "$work/man.txt")
  for f in $(grep -oE '^ +/[^ ]+' <<<"$files_section") \
      $(grep -oE '\b[A-Za-z-]+\.md\b|\bcopyright\b' <<<"$files_section" | sed 's|^|/usr/share/doc/xbmfilter/|'); do
    [ -e "$f" ] || fail "man xbmtool's FILES names $f, which is not installed"
  done
  "$tool" --help | grep -qF /usr/lib/xbmfilter/xbmfilter.so ||
    fail "installed xbmtool --help does not name /usr/lib/xbmfilter/xbmfilter.so"
  # What the tool does beyond the core, from the installed package: dithering, XBM to XBM,
  # info on other formats.
  (cd "$work" && "$tool" convert --dither fs "$work/deb.png" dithered.xbm &&
    "$tool" convert --name renamed --invert "$sample" renamed.xbm &&
    "$tool" info deb.png renamed.xbm) >"$work/more.txt" 2>&1 ||
    fail "installed xbmtool: dither, rewrite or info failed: $(head -3 "$work/more.txt")"
  grep -q "^deb.png: PNG, 16 x 16" "$work/more.txt" || fail "installed info deb.png: have $(cat "$work/more.txt")"
  # bash completion, as bash-completion sources it (extglob on): CWORD WORDS... per line.
  completion=$(bash -c 'shopt -s extglob; source "$1"; cd "$2"
    complete_line() {  # the offers in order, whatever order the directory gives
      COMP_CWORD=$1; shift; COMP_WORDS=("$@"); _xbmtool
      printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "; }
    complete_line 1 xbmtool con
    complete_line 3 xbmtool convert --to ""
    complete_line 2 xbmtool convert --j
    complete_line 2 xbmtool convert --output-d
    complete_line 2 xbmtool convert --to=p
    complete_line 4 xbmtool convert --to = x
    complete_line 2 xbmtool convert --thr
    complete_line 3 xbmtool convert --dither a
    complete_line 3 xbmtool convert --output-dir d
    complete_line 2 xbmtool info c
    complete_line 2 xbmtool show c
    complete_line 2 xbmtool convert c
    complete_line 2 xbmtool show dir/' _ /usr/share/bash-completion/completions/xbmtool "$work/comp" |
    tr '\n' '|')
  want="convert|pbm png xbm|--jobs|--output-dir|--to=pbm --to=png|xbm|--threshold|atkinson|dir|"
  want+="c.png c.xbm cbits|c.png c.xbm cbits|c.png c.txt c.xbm cbits|dir/star|"
  [ "$completion" = "$want" ] || fail "bash completion: have '$completion', want '$want'"
  dpkg -r xbmfilter >/dev/null 2>&1 || fail "dpkg -r xbmfilter failed"
  trap 'rm -rf "$work"' EXIT
  for f in /usr/bin/xbmtool /usr/lib/xbmfilter /usr/share/man/man1/xbmtool.1.gz; do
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
  check_licence "$tgz" "${tool%/bin/xbmtool}/share/doc/xbmfilter/copyright"
  # Its pkg-config file, given the folder where it was unpacked as the prefix, builds a host
  # there.
  usr=${tool%/bin/xbmtool}
  flags=$(PKG_CONFIG_PATH=$(dirname "$(find "$usr/lib" -name xbmfilter.pc)") \
    pkg-config --define-variable=prefix="$usr" --cflags --libs xbmfilter) ||
    fail "the .tar.gz's xbmfilter.pc: no flags"
  if cc -std=c99 -o "$work/tgz_host" "$usr/share/doc/xbmfilter/examples/host.c" $flags 2>"$work/cc.txt"; then
    check_host "the .tar.gz's host" "$usr/lib/xbmfilter/xbmfilter.so" "$work/tgz_host"
  else
    fail "cc host.c with the .tar.gz's xbmfilter.pc: $(head -3 "$work/cc.txt")"
  fi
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
    include/result_codes.h libhostkernel.dll.a examples/host.c LICENSE THIRD-PARTY-NOTICES.txt \
    doc/building.md; do
  [ -f "$top/$want" ] || fail "$zip lacks $want"
done
[ -f "$top/LICENSE" ] && check_licence "$zip" "$top/LICENSE"
[ -f "$top/doc/README.md" ] && check_links "$zip" "$top/doc"
# The binaries carry the compiler's runtime (they import no DLL but Windows' own and the
# kernel): its notices are in the zip, with those of stb_image, compiled into the tool.
for binary in xbmtool.exe xbmfilter.dll hostkernel.dll; do
  [ -f "$top/$binary" ] || continue
  others=$(i686-w64-mingw32-objdump -p "$top/$binary" | awk '/DLL Name:/ {print $3}' |
    grep -viE '^(kernel32|msvcrt|hostkernel)\.dll$')
  [ -z "$others" ] || fail "$binary imports $others, which the notices do not cover"
done
for notice in "GCC RUNTIME LIBRARY EXCEPTION" "mingw-w64" "Lucent Technologies" "winpthreads" \
    "Lockless Inc." "stb_image"; do
  grep -qF -- "$notice" "$top/THIRD-PARTY-NOTICES.txt" 2>/dev/null ||
    fail "$zip: THIRD-PARTY-NOTICES.txt lacks '$notice'"
done
if [ -f "$top/xbmfilter.dll" ]; then
  debug=$(i686-w64-mingw32-objdump -h "$top/xbmfilter.dll" | grep -c '\.debug')
  [ "$debug" -eq 0 ] || fail "the zip's xbmfilter.dll keeps $debug debug sections"
  echo "package: $(basename "$zip"): xbmfilter.dll $(stat -c %s "$top/xbmfilter.dll") bytes" \
    "(built: $(stat -c %s build/windows/bin/xbmfilter.dll) bytes)"
fi
# Each binary carries its version resource: product, description and file version.
for binary in xbmtool.exe xbmfilter.dll hostkernel.dll; do
  [ -f "$top/$binary" ] || continue
  strings -el "$top/$binary" >"$work/resource.txt"
  for want in FileVersion ProductName xbmfilter FileDescription "$(sed -n 's/^project(xbmfilter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"; do
    grep -qxF -- "$want" "$work/resource.txt" || fail "$binary: its version resource lacks '$want'"
  done
done
have=$(cd "$work" && wine "$top/xbmtool.exe" --version 2>&1 | tr -d '\r')
[[ $have == "xbmtool "* ]] || fail "the zip's xbmtool.exe --version: have '$have'"
cp "$sample" "$work/star.xbm"
(cd "$work" && wine "$top/xbmtool.exe" convert star.xbm zip.png >/dev/null 2>&1) ||
  fail "the zip's xbmtool.exe cannot convert"
[ -f "$work/zip.png" ] && { same_pixels "$work/zip.png" || fail "the zip's xbmtool.exe: other pixels"; }
(cd "$work" && wine "$top/xbmtool.exe" convert --dither atkinson zip.png zip_dithered.xbm >/dev/null 2>&1 &&
  wine "$top/xbmtool.exe" convert --name zip_star --invert star.xbm zip_star.xbm >/dev/null 2>&1) ||
  fail "the zip's xbmtool.exe cannot dither or rewrite XBM"
# A host built with mingw-w64 against the zip's headers and import library, as doc/abi.md says,
# runs under Wine with the zip's DLLs beside it; it imports the kernel by ordinal.
mkdir -p "$work/zip-host" && cp "$top/hostkernel.dll" "$top/xbmfilter.dll" "$work/zip-host/"
if i686-w64-mingw32-gcc -std=c99 -Wall -Werror -pedantic-errors -I"$top/include" \
    -o "$work/zip-host/host.exe" "$top/examples/host.c" -L"$top" -lhostkernel 2>"$work/cc.txt"; then
  imports=$(i686-w64-mingw32-objdump -p "$work/zip-host/host.exe" |
    awk '/DLL Name: hostkernel.dll/ {on = 1; next} /DLL Name:/ {on = 0} on && $2 ~ /^[0-9]+$/ {print $2}' |
    sort -n | paste -sd ' ')
  [ "$imports" = "183 184" ] || fail "the zip's host imports the kernel's ordinals '$imports', want '183 184'"
  check_host "the host built against the zip" xbmfilter.dll wine "$work/zip-host/host.exe"
  dlls=$(i686-w64-mingw32-objdump -p "$work/zip-host/host.exe" | awk '/DLL Name:/ {print $3}' | paste -sd ' ')
  [[ $dlls != *libgcc* && $dlls != *winpthread* ]] || fail "the zip's host needs runtime DLLs: $dlls"
else
  fail "i686-w64-mingw32-gcc host.c against the zip: $(head -3 "$work/cc.txt")"
fi
# Every operation of host_kernel.h links through the import library: its decorated name (the
# bytes of its arguments) is the one the .def gives.
cat >"$work/zip-host/all.c" <<'EOF'
#include "host_kernel.h"
int main(void)
{
    HostFile file = hostOpen(0, HOST_OPEN_READ_ONLY, HOST_PERMISSION_READ);
    void* memory = hostAlloc(1, 1, 0, 0);
    hostSeek(file, 0, HOST_SEEK_START);
    hostRead(file, memory, 1);
    hostWrite(file, memory, 1);
    hostFill(memory, 0, 1);
    hostCopy(memory, memory, 0);
    hostSetColors(0, 0, 0);
    hostFree(memory, 0, 0);
    return hostClose(file);
}
EOF
i686-w64-mingw32-gcc -std=c99 -I"$top/include" -o "$work/zip-host/all.exe" "$work/zip-host/all.c" \
  -L"$top" -lhostkernel >"$work/cc.txt" 2>&1 ||
  fail "the kernel's operations do not all link through the zip's import library: $(grep -m3 undefined "$work/cc.txt")"

[ $failures -eq 0 ] || echo "package: $failures failure(s)"
[ $failures -eq 0 ]
