#!/usr/bin/env bash
# The main job: builds the filter and its reference host, then shows what the filter makes of a
# bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build build/native -j"$(nproc)" >/dev/null
tool=build/native/bin/xbmtool
"$tool" info samples/*.xbm
if "$tool" convert samples/flower.xbm build/native/flower.png 2>/dev/null; then
  echo "converted samples/flower.xbm to build/native/flower.png"
  "$tool" show samples/flower.xbm
fi
