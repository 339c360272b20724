#!/usr/bin/env bash
# Many small files in one run against a shell loop of one process per file: 2000 icon-sized XBM
# pictures (the X11 bitmaps and generated 16 to 64 pixel pictures) converted to PBM and PNG by one
# "xbmtool convert -o DIR" and by loops of xbmtopbm, xbmtopbm | pnmtopng and one-file xbmtool
# runs. Each batch's outputs are checked against the loops' before anything is timed; the figures
# are medians of a few runs (hyperfine), with the loops' time over the batch's.
#
#   bash bench/batch_vs_loop.sh [BIN_DIR [SYSTEM_NAME]]   (default build/native/bin Linux;
#                                                           Windows runs xbmtool.exe in wine)
set -euo pipefail

bin_dir=$(cd "${1:-$(dirname "$0")/../build/native/bin}" && pwd)
system=${2:-Linux}
runs=${XBM_BENCH_RUNS:-5}
count=${XBM_BENCH_FILES:-2000}
python=/usr/bin/python3
if [ "$system" = Windows ]; then
  export WINEDEBUG=-all
  tool="wine $bin_dir/xbmtool.exe"
else
  tool=$bin_dir/xbmtool
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The icons: X11's bitmaps where they are installed, then random pictures of 16 to 64 pixels a
# side written by pbmtoxbm, to the count.
mkdir in
n=0
for f in /usr/include/X11/bitmaps/*; do
  [ -f "$f" ] && head -c 7 "$f" | grep -q '#define' || continue
  cp "$f" "in/x11_${n}_$(basename "$f").xbm"  # numbered: Stipple and stipple are one name on Windows
  n=$((n + 1))
done
"$python" - "$count" "$n" <<'PY'
import random, subprocess, sys
count, have = int(sys.argv[1]), int(sys.argv[2])
random.seed(2000)
for i in range(count - have):
    w, h = random.randint(16, 64), random.randint(16, 64)
    row = (w + 7) // 8
    pbm = b"P4\n%d %d\n" % (w, h) + bytes(random.getrandbits(8) for _ in range(row * h))
    xbm = subprocess.run(["pbmtoxbm"], input=pbm, capture_output=True, check=True).stdout
    open("in/icon%04d.xbm" % i, "wb").write(xbm)
PY
files=(in/*.xbm)
echo "${#files[@]} XBM files, $(du -sk in | cut -f1) KiB; $(nproc) cores; xbmtool on $system"

# Loops, one process per file, as a shell script would run them: the output's name is made by
# the shell itself, so that nothing but the converter starts for a file.
cat >loop_xbmtopbm.sh <<'SH'
for f in in/*.xbm; do b=${f##*/}; xbmtopbm "$f" >"loop_pbm/${b%.xbm}.pbm"; done
SH
cat >loop_pnmtopng.sh <<'SH'
for f in in/*.xbm; do b=${f##*/}; xbmtopbm "$f" | pnmtopng >"loop_png/${b%.xbm}.png" 2>/dev/null; done
SH
cat >loop_xbmtool.sh <<SH
for f in in/*.xbm; do b=\${f##*/}; $tool convert "\$f" "loop_tool/\${b%.xbm}.pbm"; done
SH
reset_dirs='rm -rf batch_pbm batch_png loop_pbm loop_png loop_tool; mkdir batch_pbm batch_png loop_pbm loop_png loop_tool'

# The batch must give what the loops give: the PBM bytes, and the PNG pixels.
eval "$reset_dirs"
$tool convert --to pbm -o batch_pbm "${files[@]}"
$tool convert --to png -o batch_png "${files[@]}"
bash loop_xbmtopbm.sh
diff -r batch_pbm loop_pbm >/dev/null || { echo "the batch's PBM differ from xbmtopbm's" >&2; exit 1; }
# PNG is 1-bit natively and 8-bit grey on Windows: the pixels are compared, not the bytes.
"$python" - <<'PY' || { echo "the batch's PNG do not hold xbmtopbm's pixels" >&2; exit 1; }
import glob, os, sys
from PIL import Image
for png in sorted(glob.glob("batch_png/icon000*.png") + glob.glob("batch_png/x11_*.png")):
    pbm = "loop_pbm/" + os.path.basename(png)[:-4] + ".pbm"
    if Image.open(png).convert("1").tobytes() != Image.open(pbm).convert("1").tobytes():
        sys.exit(png + " differs")
PY

hyperfine -N --runs "$runs" --warmup 1 --export-json times.json --prepare "bash -c '$reset_dirs'" \
  -n "xbmtool -o, to PBM" "$tool convert --to pbm -o batch_pbm ${files[*]}" \
  -n "xbmtool -o, to PNG" "$tool convert --to png -o batch_png ${files[*]}" \
  -n "loop of xbmtopbm" "bash loop_xbmtopbm.sh" \
  -n "loop of xbmtopbm | pnmtopng" "bash loop_pnmtopng.sh" \
  -n "loop of xbmtool convert" "bash loop_xbmtool.sh" >/dev/null 2>&1

"$python" - "${#files[@]}" <<'PY'
import json, sys
files = int(sys.argv[1])
runs = {r["command"]: r["median"] for r in json.load(open("times.json"))["results"]}
pbm, png = runs["xbmtool -o, to PBM"], runs["xbmtool -o, to PNG"]
print(f"| job ({files} files) | median | per file | loop / batch |")
print("|---|---|---|---|")
for name, base in (("xbmtool -o, to PBM", pbm), ("xbmtool -o, to PNG", png),
                   ("loop of xbmtopbm", pbm), ("loop of xbmtopbm | pnmtopng", png),
                   ("loop of xbmtool convert", pbm)):
    t = runs[name]
    ratio = "" if name.startswith("xbmtool -o") else f"{t / base:.1f}x"
    shown = name.replace("|", "\\|")
    print(f"| {shown} | {t * 1e3:.0f} ms | {t / files * 1e6:.0f} us | {ratio} |")
PY
if [ "$system" = Windows ]; then
  # Wine's own start-up, which every one-file run of the loop pays.
  hyperfine -N --runs "$runs" --warmup 1 --export-json wine.json "wine cmd.exe /c exit" >/dev/null 2>&1
  "$python" -c "import json; r = json.load(open('wine.json'))['results'][0]; print(f'wine start-up alone: median {r[\"median\"] * 1e3:.0f} ms')"
fi
