#!/usr/bin/env bash
# Peak memory (maximum resident set size, GNU time) and time of xbmtool convert IN OUT.xbm for a
# PBM and a PNG of 4096 x 4096 and 16384 x 16384 random pixels. The rows are read from the input
# as the filter saves them, so the peak should stay flat as the picture grows (the load's is
# about 4 MiB); a second BIN_DIR (a build of another revision) is measured beside the first.
# Memory is the median of RUNS runs (default 5); the time is hyperfine's median. Figures taken
# while other jobs run on the machine are noisy. STYLE (host, x11 or x10; default host) is the
# layout saved: x11 and x10 rewrite the filter's text in one more pass.
#   [STYLE=x11] bash bench/save_memory.sh [BIN_DIR [OTHER_BIN_DIR]]   (default: build/native/bin)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bins=("$(cd "${1:-$root/build/native/bin}" && pwd)")
[ $# -ge 2 ] && bins+=("$(cd "$2" && pwd)")
runs=${RUNS:-5}
style=${STYLE:-host}
for need in hyperfine python3 /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "$need is missing (scripts/setup.sh)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Random pixels: the PNG's compressed data is as large as its rows, the worst case for time.
python3 - <<'PY'
import random, struct, zlib
random.seed(1)
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
for side in (4096, 16384):
    row = side // 8
    bits = random.randbytes(row * side)
    open("p%d.pbm" % side, "wb").write(b"P4\n%d %d\n" % (side, side) + bits)
    raw = b"".join(b"\0" + bits[y * row:(y + 1) * row] for y in range(side))
    data = zlib.compress(raw, 1)
    idat = b"".join(chunk(b"IDAT", data[i:i + 65536]) for i in range(0, len(data), 65536))
    open("p%d.png" % side, "wb").write(b"\x89PNG\r\n\x1a\n" +
        chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0)) + idat + chunk(b"IEND", b""))
PY

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for i in "${!bins[@]}"; do echo "build $((i + 1)): ${bins[$i]}"; done
printf '%-12s %6s %12s %12s\n' input build "peak KiB" "median ms"
for input in p4096.pbm p4096.png p16384.pbm p16384.png; do
  for i in "${!bins[@]}"; do
    bin=${bins[$i]}
    # Every build must give the same file before its figures mean anything.
    "$bin/xbmtool" convert --style "$style" "$input" out.xbm
    if [ -e first.xbm ]; then
      cmp -s first.xbm out.xbm || { echo "$bin: $input gives another file"; exit 1; }
    else
      mv out.xbm first.xbm
    fi
    kb=$(for _ in $(seq "$runs"); do
      /usr/bin/time -f %M "$bin/xbmtool" convert --style "$style" "$input" out.xbm 2>&1 >/dev/null | tail -n 1
    done | median)
    hyperfine --style none --warmup 1 --runs "$runs" --export-json t.json \
      "$bin/xbmtool convert --style $style $input out.xbm" >/dev/null 2>&1
    ms=$(python3 -c 'import json; print("%.1f" % (json.load(open("t.json"))["results"][0]["median"] * 1e3))')
    printf '%-12s %6s %12s %12s\n' "$input" "$((i + 1))" "$kb" "$ms"
  done
  rm -f first.xbm
done
