#!/usr/bin/env bash
# How a batch scales with its threads: 200 distinct pictures of 1024 x 1024 (176 MB of XBM) to PBM
# by one "xbmtool convert --to pbm -o DIR --jobs N", N = 1, 4, 8 and 15, in turns (interleaved.py),
# into an empty directory each time and over the outputs of the last run, as a user's second run
# writes them (ext4 frees the old files' blocks as they are replaced); then 2,000 icons at 15 jobs
# the same two ways. Medians (and minima), each one's speed-up over --jobs 1, and the load average
# before and after. With a second build, its commands run in the same turns, named "base".
#
# The floors that hold the figures (xbm_batch_floor): the same text scanned by 1 and by 15 threads
# at once (how much slower a core works when all do), and the directory work of 2,000 outputs
# alone on 15 threads (an unnamed file linked in, or linked beside the old one and renamed over
# it), against which the icons' two figures are read.
#
#   bash bench/batch_scaling.sh [BIN_DIR [BASE_BIN_DIR]]     (default build/native/bin)
# XBM_BENCH_RUNS sets the rounds (default 15); XBM_BENCH_FILES the pictures (default 200),
# XBM_BENCH_ICONS the icons (default 2000).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin_dir=$(cd "${1:-$here/../build/native/bin}" && pwd)
base_dir=${2:+$(cd "$2" && pwd)}
tool=$bin_dir/xbmtool
floor=$bin_dir/xbm_batch_floor
runs=${XBM_BENCH_RUNS:-15}
count=${XBM_BENCH_FILES:-200}
icons=${XBM_BENCH_ICONS:-2000}
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Distinct pictures, each its own random bits; converted to XBM by the tool, and one read back.
mkdir pbm in pbm_icons icons
"$python" - "$count" "$icons" <<'PY'
import random, sys
count, icons = int(sys.argv[1]), int(sys.argv[2])
random.seed(1024)
for i in range(count):
    open("pbm/p%04d.pbm" % i, "wb").write(b"P4\n1024 1024\n" + random.randbytes(1024 * 1024 // 8))
random.seed(2000)
for i in range(icons):
    w, h = random.randint(16, 64), random.randint(16, 64)
    open("pbm_icons/icon%04d.pbm" % i, "wb").write(
        b"P4\n%d %d\n" % (w, h) + random.randbytes((w + 7) // 8 * h))
PY
"$tool" convert --to xbm -o in pbm/*.pbm
"$tool" convert --to xbm -o icons pbm_icons/*.pbm
"$tool" convert --to pbm -o . in/p0007.xbm
cmp -s p0007.pbm pbm/p0007.pbm || { echo "batch_scaling: the batch's PBM differs from its source" >&2; exit 1; }
files=$(echo in/*.xbm)
icon_files=$(echo icons/*.xbm)
echo "$count XBM files of 1024 x 1024, $(du -sm in | cut -f1) MB; $icons icons; $(nproc) cores"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

builds=("$tool")
names=("")
if [ -n "$base_dir" ]; then builds+=("$base_dir/xbmtool"); names+=("base:"); fi
jobs=(1 4 8 15)
commands=()
for j in "${jobs[@]}"; do
  for b in "${!builds[@]}"; do
    commands+=("${names[$b]}jobs$j=${builds[$b]} convert --to pbm -o out --jobs $j $files")
  done
done
icon_commands=()
for b in "${!builds[@]}"; do
  icon_commands+=("${names[$b]}icons=${builds[$b]} convert --to pbm -o out_icons --jobs 15 $icon_files")
done
mkdir out out_icons
"$python" "$here/interleaved.py" --warmup 2 --rounds "$runs" --prepare "rm -rf $work/out; mkdir $work/out" \
  --json new.json "${commands[@]}" >/dev/null
"$python" "$here/interleaved.py" --warmup 2 --rounds "$runs" --json over.json "${commands[@]}" >/dev/null
"$python" "$here/interleaved.py" --warmup 2 --rounds "$runs" --prepare "rm -rf $work/out_icons; mkdir $work/out_icons" \
  --json icons_new.json "${icon_commands[@]}" >/dev/null
"$python" "$here/interleaved.py" --warmup 2 --rounds "$runs" --json icons_over.json "${icon_commands[@]}" >/dev/null
# The floors, in turns too.
mkdir floor_new floor_over
"$floor" new floor_over 15 "$icons"
"$python" "$here/interleaved.py" --warmup 2 --rounds "$runs" --prepare "rm -rf $work/floor_new; mkdir $work/floor_new" \
  --json floor_new.json "floor=$floor new floor_new 15 $icons" >/dev/null
"$python" "$here/interleaved.py" --warmup 2 --rounds "$runs" --json floor_over.json \
  "floor=$floor over floor_over 15 $icons" >/dev/null
scan1=() scan15=()
for _ in 1 2 3 4 5; do
  scan1+=("$("$floor" scan 1 200)")
  scan15+=("$("$floor" scan 15 200)")
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

"$python" - "${scan1[*]}" "${scan15[*]}" <<'PY'
import json, statistics, sys
def table(f):
    return {r["command"]: r for r in json.load(open(f))["results"]}
def cell(r):
    return f"{r['median'] * 1e3:.1f} (min {r['min'] * 1e3:.1f})"
new, over = table("new.json"), table("over.json")
print("| jobs | into an empty directory | speed-up | over the last run's outputs | speed-up |")
print("|---|---|---|---|---|")
for name in new:
    build = name.rsplit("jobs", 1)[0]
    one = build + "jobs1"
    cells = [f"{cell(t[name])} | {t[one]['median'] / t[name]['median']:.1f} x" for t in (new, over)]
    print(f"| {name} | {cells[0]} | {cells[1]} |")
icons_new, icons_over = table("icons_new.json"), table("icons_over.json")
floor_new, floor_over = table("floor_new.json")["floor"], table("floor_over.json")["floor"]
print()
print("| icons at 15 jobs | into an empty directory | over the last run's outputs | over / empty |")
print("|---|---|---|---|")
for name in icons_new:
    a, b = icons_new[name], icons_over[name]
    print(f"| {name} | {cell(a)} | {cell(b)} | {b['median'] / a['median']:.2f} x |")
print(f"| directory work alone (xbm_batch_floor) | {cell(floor_new)} | {cell(floor_over)} | "
      f"{floor_over['median'] / floor_new['median']:.2f} x |")
one = statistics.median(float(x) for x in sys.argv[1].split())
all_ = statistics.median(float(x) for x in sys.argv[2].split())
print()
print(f"the same scan on 1 thread {one:.1f} ms, on 15 at once {all_:.1f} ms a thread: "
      f"{all_ / one:.2f} x slower, so 15 threads reach at most {15 * one / all_:.1f} x")
PY
