#!/usr/bin/env bash
# The reader against the truth and against its peers: a seeded corpus (xbm_corpus.py) of the
# layouts that real writers and hand edits produce, each file converted by xbmtool and compared
# pixel for pixel with the picture that the generator drew; netpbm's xbmtopbm and libX11's
# XReadBitmapFileData read the same files, and their agreement is counted. Every file must give
# the generator's pixels; a file that a peer reads right and xbmtool refuses is a failure too.
# Then the files that the reader refuses, each with its code.
#
#   bash reader_differential.sh BIN_DIR SYSTEM_NAME   (Windows runs xbmtool.exe in wine)
# XBM_CORPUS_SEED and XBM_CORPUS_COUNT choose another corpus; under valgrind the corpus is smaller.
set -uo pipefail

source "$(dirname "$0")/script_prelude.bash"
count=${XBM_CORPUS_COUNT:-364}
# Each file costs seconds under memcheck: two of each layout are enough there.
[ $light -eq 1 ] && count=${XBM_CORPUS_COUNT:-46}
seed=${XBM_CORPUS_SEED:-20261223}
for need in cc python3 xbmtopbm; do
  command -v "$need" >/dev/null || { echo "reader_differential: $need is missing (scripts/setup.sh)"; exit 1; }
done

cc -O1 -o xreadbitmap "$scripts/xreadbitmap.c" -lX11 ||
  { echo "reader_differential: cannot build the libX11 reader"; exit 1; }

# ---- the corpus: every file through xbmtool and the two peers ---------------------------------
python3 "$scripts/xbm_corpus.py" "$seed" "$count" corpus || exit 1
mkdir ours netpbm x11
while read -r base layout peers; do
  "${tool[@]}" convert corpus/$base.xbm ours/$base.pbm 2>ours/$base.err || rm -f ours/$base.pbm
  # netpbm loops forever on some files that it cannot read (a value alone on the brace line).
  timeout 3 xbmtopbm corpus/$base.xbm >netpbm/$base.pbm 2>/dev/null || rm -f netpbm/$base.pbm
  timeout 3 ./xreadbitmap corpus/$base.xbm >x11/$base.pbm 2>/dev/null || rm -f x11/$base.pbm
done <corpus/corpus.txt

python3 - "$count" "$seed" <<'PY' || failures=$((failures + 1))
import os, re, sys
count, seed = int(sys.argv[1]), sys.argv[2]

def pixels(path):
    """Width, height and rows of a raw PBM with the padding bits cleared; None when absent."""
    if not os.path.exists(path):
        return None
    data = open(path, "rb").read()
    m = re.match(rb"P4\s+(\d+)\s+(\d+)\s", data)
    if not m:
        return ("unreadable",)
    w, h = int(m.group(1)), int(m.group(2))
    if w == 0 or h == 0:
        return ("empty",)  # a peer that read a size it could not evaluate as 0
    stride, body = (w + 7) // 8, data[m.end():]
    mask = (0xFF << (stride * 8 - w)) & 0xFF
    rows = []
    for y in range(h):
        row = bytearray(body[y * stride:(y + 1) * stride])
        if len(row) < stride:
            return ("short",)
        row[-1] &= mask
        rows.append(bytes(row))
    return (w, h, tuple(rows))

bad = 0
tally = {}  # layout: [files, netpbm right, netpbm wrong, x11 right, x11 wrong]
for line in open("corpus/corpus.txt"):
    base, layout, peers = line.split()
    want = pixels("corpus/%s.pbm" % base)
    have = pixels("ours/%s.pbm" % base)
    t = tally.setdefault(layout, [0, 0, 0, 0, 0])
    t[0] += 1
    for i, peer in ((1, "netpbm"), (3, "x11")):
        theirs = pixels("%s/%s.pbm" % (peer, base))
        if theirs is not None:
            t[i if theirs == want else i + 1] += 1
    if have != want:
        bad += 1
        if bad <= 10:
            why = open("ours/%s.err" % base).read().strip() if have is None else "other pixels"
            print("FAIL: %s.xbm (%s, seed %s): %s" % (base, layout, seed, why))
print("%-18s %5s %14s %14s" % ("layout", "files", "netpbm right", "libX11 right"))
for layout, (n, nr, nw, xr, xw) in tally.items():
    print("%-18s %5d %8d of %3d %8d of %3d" % (layout, n, nr, nr + nw, xr, xr + xw))
print("reader_differential: %d of %d files with the generator's pixels" % (count - bad, count))
sys.exit(1 if bad else 0)
PY

# ---- what info reports besides the size: the identifier, value width and hotspot ------------
# One process for the whole corpus: its report comes from the same reading as the loads above.
"${tool[@]}" info --json $(sed 's|^\([0-9]*\) .*|corpus/\1.xbm|' corpus/corpus.txt) 2>/dev/null | tr -d '\r' >info.json
python3 - "$seed" <<'PY' || failures=$((failures + 1))
import json, sys
seed = sys.argv[1]
have = {}
for line in open("info.json"):
    record = json.loads(line)
    have[record["file"].split("/")[-1][:-4]] = record
bad = 0
for line in open("corpus/facts.txt"):
    base, identifier, bits, hotspot = line.split()
    r = have.get(base)
    want = (identifier, int(bits), None if hotspot == "-" else hotspot)
    if r is None or "error" in r:
        got = ("error", r.get("error") if r else "no report")
    else:
        h = r["hotspot"]
        got = (r["identifier"], r["valueBits"], None if h is None else "%d,%d" % (h["x"], h["y"]))
    if got != want:
        bad += 1
        if bad <= 10:
            print("FAIL: info %s.xbm (seed %s): have %s, want %s" % (base, seed, got, want))
print("reader_differential: info agrees with the writer on %d of %d files" % (len(have) - bad, len(have)))
sys.exit(1 if bad else 0)
PY

# ---- refusals, each with its code ---------------------------------------------------------
# NAME CODE TEXT: xbmtool info gives CODE for "info" cases, xbmtool convert for "load" ones.
refuse() {
  local verb=$1 name=$2 code=$3 text=$4
  printf '%b' "$text" >"$name.xbm"
  local out
  if [ "$verb" = info ]; then
    out=$("${tool[@]}" info --verbose "$name.xbm" 2>&1)
  else
    out=$("${tool[@]}" convert --verbose "$name.xbm" "$name.pbm" 2>&1)
  fi
  if ! grep -q "(code $code)" <<<"$out"; then
    fail "$name: have \"$out\", want code $code"
  fi
  [ ! -e "$name.pbm" ] || fail "$name: a refused file left $name.pbm"
}
xbm_head() { printf '#define a_width %s\\n#define a_height %s\\nstatic char a_bits[] = {' "$1" "$2"; }
refuse info negative_width -9 "$(xbm_head -5 200000000) 0x01 };\n"
refuse info negative_height -9 "$(xbm_head 8 -1) 0x01 };\n"
refuse info image_size_beyond_32_bits -9 "$(xbm_head 200000 200000) 0x01 };\n"
refuse info image_size_wraps_to_zero -9 "$(xbm_head 2147483647 16) 0x01 };\n"
refuse info zero_width -9 "$(xbm_head 0 1) 0x01 };\n"
refuse load pixels_behind_the_array -37 "$(xbm_head 8 2) 0x01 };\n/* rev 3, 4 */\n"
refuse load brace_ends_the_array -37 "$(xbm_head 16 1) 0x01 };\n0x02,\n"
refuse load control_byte_in_a_comment -37 "$(xbm_head 8 1) /* \\001 */ 0x01 };\n"
refuse load byte_above_0x7e_outside_comments -37 "$(xbm_head 8 1) \\303\\266 0x01 };\n"
refuse info no_array_behind_the_size -37 "#define a_width 8\n#define a_height 1\n"

# And files that the reader takes, each with its pixels: comments between values, the hotspot
# before the size, an array named otherwise than the size defines.
accept() {
  local name=$1 want=$2 text=$3
  printf '%b' "$text" >"$name.xbm"
  if ! "${tool[@]}" convert "$name.xbm" "$name.pbm" 2>"$name.err"; then
    fail "$name: $(cat "$name.err")"
    return
  fi
  local have
  have=$(od -An -tx1 "$name.pbm" | tr -d " \n")
  [ "$have" = "$want" ] || fail "$name: have $have, want $want"
}
# P4 8 3 and three rows: the header "P4\n8 3\n" is 50340a3820330a.
accept comment_drops_no_value 50340a3820330a804020 \
  "$(xbm_head 8 3)\n0x01, /* x */ 0x02, 0x04, /* y, z */ 0x08, 0x10 };\n"
accept hotspot_first 50340a3820310a80 \
  "#define a_x_hot 3\n#define a_width 8\n#define a_height 1\nstatic char a_bits[] = { 0x01 };\n"
accept other_array_name 50340a3820310a80 \
  "#define a_width 8\n#define a_height 1\nstatic unsigned char b_bits[] = { 0x01 };\n"

if [ "$failures" -gt 0 ]; then
  echo "reader_differential: $failures failures ($system)"
  exit 1
fi
echo "reader_differential: all checks passed ($system)"
