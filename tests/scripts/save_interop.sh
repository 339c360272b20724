#!/usr/bin/env bash
# Files that xbmtool saves are read by the peers with the same pixels: netpbm's xbmtopbm and
# libX11's XReadBitmapFileData. Also: names that the identifier rewrites, overwriting a longer
# file, and failures that leave nothing behind.
#   bash save_interop.sh BIN_DIR SYSTEM_NAME
set -euo pipefail
source "$(dirname "$0")/script_prelude.bash"
export LC_ALL=C.UTF-8
for need in cc python3 xbmtopbm; do
  command -v "$need" >/dev/null || { echo "save_interop: $need is missing (scripts/setup.sh)"; exit 1; }
done

# libX11's reader, printing the bitmap as raw PBM; it needs no display.
cc -O1 -o xreadbitmap "$scripts/xreadbitmap.c" -lX11 || { echo "save_interop: cannot build the libX11 reader"; exit 1; }

# The pictures and, for each, the pixels that a 1-bit rendering at half intensity must give.
python3 - <<'PY'
import random, struct, zlib
random.seed(4)
def pbm_rows(w, h):
    return [[random.getrandbits(1) for _ in range(w)] for _ in range(h)]
def write_expected(name, rows, w, h):
    with open(name + ".want", "w") as f:
        f.write("%d %d\n" % (w, h))
        for r in rows: f.write("".join(map(str, r)) + "\n")
def pack(row):
    out = bytearray((len(row) + 7) // 8)
    for x, b in enumerate(row):
        if b: out[x // 8] |= 0x80 >> (x % 8)
    return bytes(out)
for w, h in [(1, 1), (9, 2), (16, 3), (1161, 2), (1167, 3), (1168, 2), (1176, 2), (2000, 4), (37, 41)]:
    rows = pbm_rows(w, h)
    with open("p4_%d.pbm" % w, "wb") as f:
        f.write(b"P4\n# a comment\n%d %d\n" % (w, h) + b"".join(pack(r) for r in rows))
    write_expected("p4_%d" % w, rows, w, h)
w, h = 23, 5
rows = pbm_rows(w, h)
with open("plain.pbm", "w") as f:
    f.write("P1\n%d %d\n" % (w, h) + "\n".join("".join(map(str, r)) for r in rows) + "\n")
write_expected("plain", rows, w, h)
# Grey and colour, 8 and 16 bits: dark below half intensity.
for name, maxval in [("grey8", 255), ("grey16", 65535)]:
    vals = [[random.randrange(maxval + 1) for _ in range(w)] for _ in range(h)]
    fmt = ">H" if maxval > 255 else "B"
    with open(name + ".pgm", "wb") as f:
        f.write(b"P5\n%d %d\n%d\n" % (w, h, maxval) + b"".join(struct.pack(fmt, v) for r in vals for v in r))
    write_expected(name, [[1 if 2 * v < maxval else 0 for v in r] for r in vals], w, h)
px = [[tuple(random.randrange(256) for _ in range(3)) for _ in range(w)] for _ in range(h)]
with open("colour.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h) + bytes(c for r in px for p in r for c in p))
luma = lambda p: 299 * p[0] + 587 * p[1] + 114 * p[2]
write_expected("colour", [[1 if 2 * luma(p) < 1000 * 255 else 0 for p in r] for r in px], w, h)
with open("plaincolour.ppm", "w") as f:
    f.write("P3\n%d %d\n255\n" % (w, h) + "\n".join(" ".join("%d %d %d" % p for p in r) for r in px) + "\n")
write_expected("plaincolour", [[1 if 2 * luma(p) < 1000 * 255 else 0 for p in r] for r in px], w, h)
# PNG, 8-bit grey, written by hand so that no imaging library is needed.
g = [[random.randrange(256) for _ in range(w)] for _ in range(h)]
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
raw = b"".join(b"\0" + bytes(r) for r in g)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)) + \
      chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open("grey.png", "wb").write(png)
write_expected("grey", [[1 if 2 * v < 255 else 0 for v in r] for r in g], w, h)
PY

# The pixels of a PBM (P1 or P4) on standard input, in the .want layout.
pixels() {
  python3 "$scripts/picture_pixels.py"
}

check() {  # picture, output name [no-x11]
  local input=$1 out=$2 want=${1%.*}.want skipX11=${3:-}
  if ! "${tool[@]}" convert "$input" "$out" 2>err.txt; then
    fail "$input -> $out: $(cat err.txt)"
    return
  fi
  xbmtopbm "$out" 2>/dev/null | pixels > netpbm.txt 2>/dev/null || true
  ./xreadbitmap "$out" 2>/dev/null | pixels > x11.txt 2>/dev/null || true
  cmp -s netpbm.txt "$want" || fail "$input: xbmtopbm reads other pixels from $out"
  [ -n "$skipX11" ] || cmp -s x11.txt "$want" || fail "$input: XReadBitmapFileData reads other pixels from $out"
  # Every identifier is made of letters, digits and "_", and names all three parts.
  local id
  id=$(head -n 1 "$out" | sed -n 's/^#define \([A-Za-z0-9_]*\)_width [0-9]* $/\1/p')
  [ -n "$id" ] || [ "$(head -n 1 "$out")" = "#define _width $(head -n 1 "$want" | cut -d' ' -f1) " ] ||
    fail "$out: first line $(head -n 1 "$out")"
  grep -q "^static unsigned char ${id}_bits\[\] = { $" "$out" || fail "$out: array line"
  # Every saved file is C source that a program can include and use.
  printf '#include "%s"\nint main(void) { return %s_bits[0] + %s_width + %s_height; }\n' \
    "$out" "$id" "$id" "$id" > use.c
  cc -fsyntax-only -Werror use.c 2>cc.txt || fail "$out does not compile as C: $(head -n 3 cc.txt)"
}

for f in p4_*.pbm plain.pbm grey8.pgm grey16.pgm colour.ppm plaincolour.ppm grey.png; do
  check "$f" "${f%.*}.xbm"
done

# Names that the identifier rewrites, and one too long for the head.
long=$(printf 'n%.0s' $(seq 236))
for name in "my pic.old.xbm" "a[]={0};int x.xbm" "#define.xbm" "short{char}.xbm" "café.xbm" \
  "1abc.xbm" "9 lives.xbm" "2.xbm"; do
  check plain.pbm "$name"
done
# An input whose name is not ASCII is opened by its name (on Windows through the wide calls).
cp plain.pbm "entrée.pbm" && cp plain.want "entrée.want"
check "entrée.pbm" "entrée.xbm"
head -n 1 1abc.xbm | grep -qx '#define _1abc_xbm_width 23 ' || fail "leading digit: $(head -n 1 1abc.xbm)"
# libX11 reads identifiers of up to 219 characters, and the filter writes no longer ones.
check plain.pbm "$long.xbm"
check plain.pbm "$(printf 'n%.0s' $(seq 215)).xbm"
head -n 1 "a[]={0};int x.xbm" | grep -qx '#define a____0__int_x_xbm_width 23 ' || fail "injected name: $(head -n 1 "a[]={0};int x.xbm")"
head -n 1 "my pic.old.xbm" | grep -qx '#define my_pic_old_xbm_width 23 ' || fail "blanks and periods"
# The name is rendered in the user's character set (here UTF-8: two bytes, two "_"), which the
# tool takes before it saves.
if [ "$system" != Windows ]; then
  head -n 1 "café.xbm" | grep -qx '#define caf___xbm_width 23 ' || fail "name in the locale: $(head -n 1 "café.xbm")"
  # Also where the name beyond ASCII is the input's (saved to standard output), and where only a
  # directory on the way is beyond ASCII.
  mkdir -p "dossier é"
  "${tool[@]}" convert --to xbm "entrée.pbm" - >stdout.xbm || fail "entrée.pbm to standard output"
  head -n 1 stdout.xbm | grep -qx '#define entr__e_xbm_width 23 ' ||
    fail "input's name in the locale: $(head -n 1 stdout.xbm)"
  "${tool[@]}" convert plain.pbm "dossier é/plain.xbm" || fail "into dossier é"
  head -n 1 "dossier é/plain.xbm" | grep -qx '#define plain_xbm_width 23 ' ||
    fail "ASCII name in a directory beyond ASCII: $(head -n 1 "dossier é/plain.xbm")"
fi
[ "$(head -n 1 "$long.xbm" | cut -d' ' -f2 | wc -c)" -eq $((219 + 6 + 1)) ] || fail "long name not cut to 219"

# Saving over a longer file leaves exactly the new text.
mkdir fresh
"${tool[@]}" convert plain.pbm fresh/over.xbm
"${tool[@]}" convert p4_2000.pbm over.xbm
"${tool[@]}" convert plain.pbm over.xbm
cmp -s over.xbm fresh/over.xbm || fail "overwriting a longer file left other bytes"

# Standard input and output: the picture is named after the input, or "noname".
"${tool[@]}" convert plain.pbm - --to xbm > piped.xbm
head -n 1 piped.xbm | grep -qx '#define plain_xbm_width 23 ' || fail "standard output: $(head -n 1 piped.xbm)"
"${tool[@]}" convert --from pbm --to xbm - - < plain.pbm > piped2.xbm
head -n 1 piped2.xbm | grep -qx '#define noname_xbm_width 23 ' || fail "standard input: $(head -n 1 piped2.xbm)"

# Failures: status 1, a message naming the file, and nothing left behind.
printf 'P4\n100 100\n\x00' > short.pbm
before=$(ls -A | sort)
if "${tool[@]}" convert short.pbm short.xbm 2>err.txt; then fail "a truncated picture was saved"; fi
grep -q '^xbmtool: short.pbm: ' err.txt || fail "message: $(cat err.txt)"
[ "$(ls -A | sort)" = "$before" ] || fail "a failed conversion left files: $(ls -A)"

if [ $failures -gt 0 ]; then echo "save_interop: $failures failures"; exit 1; fi
echo "save_interop: all checks passed ($system)"
