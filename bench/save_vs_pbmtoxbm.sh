#!/usr/bin/env bash
# Whole-process comparison on the same 4096 x 4096 picture: xbmtool convert IN.pbm OUT.xbm
# against netpbm's pbmtoxbm, side by side in one hyperfine run; prints the time ratio and the
# peak memory of each.
#   bash bench/save_vs_pbmtoxbm.sh [BIN_DIR]   (default: build/native/bin)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build/native/bin}" && pwd)
for need in hyperfine pbmtoxbm python3; do
  command -v "$need" >/dev/null || { echo "$need is missing (scripts/setup.sh)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 -c '
import random
random.seed(1)
side = 4096
open("picture.pbm", "wb").write(b"P4\n%d %d\n" % (side, side) + random.randbytes(side * side // 8))
'

# The two files must say the same thing before their times mean anything.
"$bin/xbmtool" convert picture.pbm picture.xbm
pbmtoxbm picture.pbm > peer.xbm
cmp -s <(xbmtopbm picture.xbm) <(xbmtopbm peer.xbm) || { echo "the two files differ in pixels"; exit 1; }
echo "xbmtool: $(stat -c %s picture.xbm) bytes; pbmtoxbm: $(stat -c %s peer.xbm) bytes"

hyperfine --warmup 3 --runs 20 --export-json times.json \
  -n xbmtool "$bin/xbmtool convert picture.pbm picture.xbm" \
  -n pbmtoxbm "pbmtoxbm picture.pbm > peer.xbm"

python3 - <<'PY'
import json
r = {x["command"]: x for x in json.load(open("times.json"))["results"]}
t, p = r["xbmtool"]["mean"], r["pbmtoxbm"]["mean"]
print("xbmtool %.1f ms, pbmtoxbm %.1f ms, ratio %.2f (target at most 0.50)" % (t * 1e3, p * 1e3, t / p))
PY

if [ -x /usr/bin/time ]; then
  tool_kb=$(/usr/bin/time -f %M "$bin/xbmtool" convert picture.pbm picture.xbm 2>&1 >/dev/null | tail -n 1)
  peer_kb=$(/usr/bin/time -f %M pbmtoxbm picture.pbm 2>&1 >/dev/null | tail -n 1)
  echo "peak memory: xbmtool ${tool_kb} KiB (the host holds its picture), pbmtoxbm ${peer_kb} KiB"
fi
