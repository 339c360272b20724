#!/usr/bin/env bash
# Whole-process load speed against netpbm, in one run side by side: xbmtool convert and xbmtopbm
# on the same 4096 x 4096 XBM written by pbmtoxbm, after checking that both give the same PBM.
# Then the reference host's peak memory for a 64 x 64 and an 8192 x 8192 picture, to PBM and PNG.
#
#   bash bench/load_vs_xbmtopbm.sh [BIN_DIR]        (default build/native/bin)
set -euo pipefail

bin_dir=$(cd "${1:-$(dirname "$0")/../build/native/bin}" && pwd)
tool=$bin_dir/xbmtool
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

random_pbm() {  # side, file
  "$python" -c "import random, sys
side = int(sys.argv[1]); random.seed(side)
open(sys.argv[2], 'wb').write(b'P4\n%d %d\n' % (side, side) + random.randbytes(side * side // 8))" "$1" "$2"
}

random_pbm 4096 big.pbm
pbmtoxbm big.pbm >big.xbm
"$tool" convert big.xbm mine.pbm
xbmtopbm big.xbm >theirs.pbm
cmp -s mine.pbm theirs.pbm || { echo "xbmtool and xbmtopbm disagree" >&2; exit 1; }
cmp -s mine.pbm big.pbm || { echo "xbmtool does not give pbmtoxbm's input back" >&2; exit 1; }
echo "4096 x 4096, $(stat -c %s big.xbm) bytes of XBM text"

hyperfine -N --warmup 3 --runs 30 --export-json times.json \
  -n xbmtopbm "xbmtopbm big.xbm" \
  -n xbmtool "$tool convert big.xbm out.pbm" >/dev/null 2>&1
"$python" - <<'EOF'
import json
runs = {r["command"]: r for r in json.load(open("times.json"))["results"]}
peer, ours = runs["xbmtopbm"], runs["xbmtool"]
cpu = lambda r: r["user"] + r["system"]
for name, r in (("xbmtopbm", peer), ("xbmtool convert", ours)):
    print(f"{name:16} mean {r['mean'] * 1e3:6.1f} ms  median {r['median'] * 1e3:6.1f} ms"
          f"  min {r['min'] * 1e3:6.1f} ms  (sd {r['stddev'] * 1e3:.1f})"
          f"  cpu {cpu(r) * 1e3:6.1f} ms")
# On a shared machine the minimum and the CPU time are the steadiest of these figures.
print(f"ratio xbmtool / xbmtopbm: mean {ours['mean'] / peer['mean']:.2f},"
      f" median {ours['median'] / peer['median']:.2f}, min {ours['min'] / peer['min']:.2f},"
      f" cpu {cpu(ours) / cpu(peer):.2f} (target 0.50 or less)")
EOF

# Peak resident memory: the conversions stream, so a picture 16384 times larger should cost
# the host only a few MiB more (its row, the kernel's read window, libpng's compressor).
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
for side in 64 8192; do
  random_pbm "$side" "s$side.pbm"
  pbmtoxbm "s$side.pbm" >"s$side.xbm"
done
for format in pbm png; do
  small=$(peak_kib "$tool" convert s64.xbm "o.$format")
  large=$(peak_kib "$tool" convert s8192.xbm "o.$format")
  echo "peak RSS to $format: 64 x 64 ${small} KiB, 8192 x 8192 ${large} KiB," \
       "difference $(( (large - small) / 1024 )) MiB"
done
