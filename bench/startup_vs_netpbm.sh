#!/usr/bin/env bash
# Start-up against netpbm: one small picture per process, as scripts convert icons file by file,
# where the process's start costs more than the picture. Side by side, in turns (interleaved.py),
# per picture: xbmtool convert (into a file, which it stages and renames over the last run's, and
# to standard output), xbmtopbm (into a file through a redirect, which truncates the last run's,
# and to standard output) and the empty host (xbm_empty_host: the
# kernel linked in, the module loaded, nothing converted: the limit of a host of this design) on
# X11's bitmaps from 16 x 16 to 64 x 64; xbmtool's PNG against xbmtopbm | pnmtopng (hyperfine,
# through sh); and at 256 x 256 the load and the save (pbmtoxbm).
# Every pair is first checked to give the same picture. Medians; ratio = xbmtool / netpbm.
#
#   bash bench/startup_vs_netpbm.sh [BIN_DIR] [--all]    (default build/native/bin; --all takes
#                                                        every bitmap of /usr/include/X11/bitmaps)
# XBM_BENCH_RUNS sets the runs per command (default 200).
set -euo pipefail

all=false
args=()
for arg in "$@"; do
  if [ "$arg" = --all ]; then all=true; else args+=("$arg"); fi
done
here=$(cd "$(dirname "$0")" && pwd)
bin_dir=$(cd "${args[0]:-$(dirname "$0")/../build/native/bin}" && pwd)
tool=$bin_dir/xbmtool
bitmaps=/usr/include/X11/bitmaps
runs=${XBM_BENCH_RUNS:-200}
python=/usr/bin/python3
for need in hyperfine xbmtopbm pbmtoxbm pnmtopng pngtopam; do
  command -v "$need" >/dev/null || { echo "startup_vs_netpbm: $need is missing (scripts/setup.sh)" >&2; exit 1; }
done
[ -d "$bitmaps" ] || { echo "startup_vs_netpbm: $bitmaps is missing (x11proto-dev)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

if $all; then
  names=()
  for f in "$bitmaps"/*; do names+=("$(basename "$f")"); done
else
  # A dozen from 16 x 16 to 64 x 64: icons, cursors, the X logo at three sizes.
  names=(xlogo16 star target plaid Down calculator xlogo32 Term Excl flagup terminal xlogo64)
fi

# A 256 x 256 picture of random pixels, and its XBM as netpbm writes it.
"$python" -c "import random, sys
random.seed(256)
open(sys.argv[1], 'wb').write(b'P4\n256 256\n' + random.randbytes(256 * 256 // 8))" p256.pbm
pbmtoxbm p256.pbm >p256.xbm

# Round trips first: the same pixels from both tools, or no figures.
pictures=()
for name in "${names[@]}"; do
  cp "$bitmaps/$name" "$name.xbm"
  xbmtopbm "$name.xbm" >"$name.theirs.pbm" 2>/dev/null || continue  # netpbm refuses a few
  "$tool" convert "$name.xbm" "$name.pbm"
  cmp -s "$name.pbm" "$name.theirs.pbm" || { echo "$name: xbmtool and xbmtopbm disagree" >&2; exit 1; }
  "$tool" convert "$name.xbm" "$name.png"
  pngtopam "$name.png" | cmp -s - "$name.theirs.pbm" ||
    { echo "$name: xbmtool's PNG holds other pixels" >&2; exit 1; }
  pictures+=("$name")
done
"$tool" convert p256.xbm p256.out.pbm
cmp -s p256.out.pbm p256.pbm || { echo "256 x 256: the load differs from pbmtoxbm's input" >&2; exit 1; }
"$tool" convert p256.pbm p256.out.xbm
xbmtopbm p256.out.xbm | cmp -s - p256.pbm || { echo "256 x 256: the saved XBM reads back otherwise" >&2; exit 1; }

# The named commands in turns (bench/interleaved.py), each round all of them once, so that the
# ratios of one picture come from the same moments of a machine whose speed moves; the empty
# host (the kernel linked in, the module loaded, nothing converted) with them, as the limit.
measure() {  # json, then name command pairs
  local json=$1
  shift
  local list=("empty=$bin_dir/xbm_empty_host")
  while [ $# -gt 0 ]; do list+=("$1=$2"); shift 2; done
  "$python" "$here/interleaved.py" --warmup 20 --rounds "$runs" --json "$json" "${list[@]}" >/dev/null
}
# The same through sh, whose own start hyperfine measures and takes off: for netpbm's pipeline.
measure_shell() {
  hyperfine -S sh --warmup 20 --runs "$runs" --export-json "$1" -n "$2" "$3" >/dev/null 2>&1
}

for name in "${pictures[@]}"; do
  measure "load.$name.json" \
    file "$tool convert $name.xbm $name.pbm" \
    stdout "$tool convert --to pbm $name.xbm -" \
    netpbm "xbmtopbm $name.xbm" \
    netpbm_file "xbmtopbm $name.xbm >$name.theirs.out.pbm" \
    png "$tool convert $name.xbm $name.png"
  measure_shell "pipe.$name.json" pipe "xbmtopbm $name.xbm | pnmtopng >/dev/null"
done
measure load.p256.json \
  file "$tool convert p256.xbm p256.out.pbm" \
  stdout "$tool convert --to pbm p256.xbm -" \
  netpbm "xbmtopbm p256.xbm" \
  netpbm_file "xbmtopbm p256.xbm >p256.theirs.out.pbm"
measure save.p256.json \
  file "$tool convert p256.pbm p256.out.xbm" \
  stdout "$tool convert --to xbm p256.pbm -" \
  netpbm "pbmtoxbm p256.pbm" \
  netpbm_file "pbmtoxbm p256.pbm >p256.theirs.out.xbm"
cp xlogo32.pbm s32.pbm 2>/dev/null || "$tool" convert "$bitmaps/xlogo32" s32.pbm
measure save.s32.json \
  file "$tool convert s32.pbm s32.out.xbm" \
  stdout "$tool convert --to xbm s32.pbm -" \
  netpbm "pbmtoxbm s32.pbm" \
  netpbm_file "pbmtoxbm s32.pbm >s32.theirs.out.xbm"
measure start.json version "$tool --version" nothing "true"

"$python" - "${pictures[@]}" <<'EOF'
import json, sys
def medians(path):
    return {r["command"]: r["median"] * 1e3 for r in json.load(open(path))["results"]}
def size(name):
    lines = open(name + ".pbm", "rb").read().split(b"\n")
    return lines[1].decode().replace(" ", " x ")
# Into a file against netpbm's redirect into a file (which truncates the last run's, as
# xbmtool replaces it), to standard output against netpbm's to standard output.
print(f"{'picture':14} {'size':>9} {'job':9} {'xbmtool file':>12} {'netpbm':>7} {'ratio':>6}"
      f" {'stdout':>7} {'netpbm':>7} {'ratio':>6} {'empty host':>10} {'ratio':>6}")
rows = []
def row(picture, dims, job, m, peer):
    peer_file = m["netpbm_file"]
    rows.append((m["file"] / peer_file, m["stdout"] / peer))
    print(f"{picture:14} {dims:>9} {job:9} {m['file']:9.2f} ms {peer_file:7.2f}"
          f" {m['file'] / peer_file:6.2f} {m['stdout']:7.2f} {peer:7.2f} {m['stdout'] / peer:6.2f}"
          f" {m['empty']:10.2f} {m['empty'] / peer:6.2f}")
png = []
for name in sys.argv[1:]:
    m = medians(f"load.{name}.json")
    row(name, size(name), "to PBM", m, m["netpbm"])
    png.append((name, m["png"], medians(f"pipe.{name}.json")["pipe"]))
m = medians("load.p256.json")
row("random", "256 x 256", "to PBM", m, m["netpbm"])
for picture, path in (("xlogo32", "save.s32.json"), ("random", "save.p256.json")):
    m = medians(path)
    row(picture, "32 x 32" if picture == "xlogo32" else "256 x 256", "from PBM", m, m["netpbm"])
for label, column in (("into a file", 0), ("to standard output", 1)):
    ratios = sorted(r[column] for r in rows)
    print(f"ratio {label}: median {ratios[len(ratios) // 2]:.2f}, best {ratios[0]:.2f},"
          f" worst {ratios[-1]:.2f}")
print()
print(f"{'picture':14} {'xbmtool to PNG':>14} {'xbmtopbm | pnmtopng':>20} {'ratio':>6}")
for name, ours, pipe in png:
    print(f"{name:14} {ours:11.2f} ms {pipe:17.2f} ms {ours / pipe:6.2f}")
m = medians("start.json")
print()
print(f"xbmtool --version {m['version']:.2f} ms; a process that does nothing (true) {m['nothing']:.2f} ms")
EOF
