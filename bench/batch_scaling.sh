#!/usr/bin/env bash
# How a batch scales with its threads: 200 pictures of 1024 x 1024 (176 MB of XBM) to PBM by one
# "xbmtool convert --to pbm -o DIR --jobs N", N = 1, 4, 8 and 15, in turns (interleaved.py), into
# an empty directory each time and over the outputs of the last run (which ext4 writes out as it
# replaces them). Medians (and minima), and each one's speed-up over --jobs 1.
#
#   bash bench/batch_scaling.sh [BIN_DIR]      (default build/native/bin)
# XBM_BENCH_RUNS sets the rounds (default 15); XBM_BENCH_FILES the pictures (default 200).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin_dir=$(cd "${1:-$here/../build/native/bin}" && pwd)
tool=$bin_dir/xbmtool
runs=${XBM_BENCH_RUNS:-15}
count=${XBM_BENCH_FILES:-200}
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir in
"$python" -c "import random, sys
random.seed(1024)
open(sys.argv[1], 'wb').write(b'P4\n1024 1024\n' + random.randbytes(1024 * 1024 // 8))" p.pbm
"$tool" convert p.pbm in/p0000.xbm
for i in $(seq 1 $((count - 1))); do cp in/p0000.xbm "in/p$(printf %04d "$i").xbm"; done
"$tool" convert --to pbm -o . in/p0000.xbm
cmp -s p0000.pbm p.pbm || { echo "batch_scaling: the batch's PBM differs from its source" >&2; exit 1; }
files=$(echo in/*.xbm)
echo "$count XBM files of 1024 x 1024, $(du -sm in | cut -f1) MB; $(nproc) cores"

jobs=(1 4 8 15)
commands=()
for j in "${jobs[@]}"; do commands+=("jobs$j=$tool convert --to pbm -o out --jobs $j $files"); done
mkdir out
"$python" "$here/interleaved.py" --warmup 2 --rounds "$runs" --prepare "rm -rf $work/out; mkdir $work/out" \
  --json new.json "${commands[@]}" >/dev/null
"$python" "$here/interleaved.py" --warmup 2 --rounds "$runs" --json over.json "${commands[@]}" >/dev/null

"$python" - <<'PY'
import json
print(f"{'jobs':>4} {'into an empty directory':>24} {'speed-up':>9} {'over the last outputs':>22} {'speed-up':>9}")
tables = [{r["command"]: r for r in json.load(open(f))["results"]} for f in ("new.json", "over.json")]
for name in tables[0]:
    cells = []
    for t in tables:
        r, one = t[name], t["jobs1"]
        cells.append(f"{r['median'] * 1e3:12.1f} ms (min {r['min'] * 1e3:6.1f})")
        cells.append(f"{one['median'] / r['median']:8.1f}x")
    print(f"{name[4:]:>4} {cells[0]:>24} {cells[1]:>9} {cells[2]:>22} {cells[3]:>9}")
PY
