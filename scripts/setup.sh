#!/usr/bin/env bash
# Installs what the builds and tests need and a fresh machine lacks: the mingw-w64 cross
# compiler, 32-bit Wine, the peer tools that the interoperability tests compare against (and Xvfb,
# the display that libX11's XBM writer needs), and
# bindfs (a FUSE file system, which makes no unnamed files, for the output checks), fusefat and
# dosfstools (a case-insensitive FUSE mount), acl and attr (ACLs and extended attributes on the
# files that are replaced) and strace (what --sync makes durable). Installs only
# what is missing; needs root (or sudo) for apt-get.
set -euo pipefail

packages=(
  cmake g++ clang libgtest-dev libbenchmark-dev libpng-dev valgrind
  g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
  wine wine32:i386
  netpbm x11-apps xbitmaps libx11-dev xvfb imagemagick python3-pil libstb-dev hyperfine time bindfs
  nlohmann-json3-dev dpkg-dev file man-db lintian
  pkgconf  # pkg-config: the package check builds the example host against the installed package
  fusefat dosfstools acl attr strace
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
