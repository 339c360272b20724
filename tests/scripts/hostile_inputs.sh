#!/usr/bin/env bash
# Hostile XBM files through xbmtool info and xbmtool convert: sizes of 2147483647, negative and
# zero sizes, a megabyte without a line end, a megabyte of commas, of blank lines or of an open
# comment, NUL bytes, a truncated array, a PNG and random bytes named .xbm. Each must end with a clear message and its result code, not
# a crash or a hang, and without the time or memory that the header's words would ask for.
#
# The files are made here, at test time. Time and memory are measured (GNU time, when installed)
# and printed, not asserted; `timeout` and, natively, a virtual memory limit only catch hangs and
# runaway allocations.
#
# Usage: hostile_inputs.sh BIN_DIR SYSTEM_NAME
set -uo pipefail
source "$(dirname "$0")/script_prelude.bash"

# Sanitizer and valgrind builds reserve far more address space than they use; a limit is set
# only for a plain native binary.
limit_kb=""
if [ "$system" != Windows ] && [ $memcheck -eq 0 ] && [ $sanitizer -eq 0 ]; then
  limit_kb=$((4 * 1024 * 1024))
fi
time_tool=""
if [ -x /usr/bin/time ] && /usr/bin/time -v true >/dev/null 2>&1; then time_tool=/usr/bin/time; fi

# ---- The files ----------------------------------------------------------------------------
"$python" - "$work" <<'PY'
import os, random, struct, sys, zlib
d = sys.argv[1]
def put(name, data):
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)
def head(w, h, kind=b"char", name=b"h"):
    return (b"#define %s_width %s\n#define %s_height %s\nstatic unsigned %s %s_bits[] = {\n"
            % (name, w, name, h, kind, name))
mb = 1 << 20
put("huge.xbm", head(b"2147483647", b"2147483647") + b" 0x01, 0x02 };\n")
put("huge_width.xbm", head(b"2147483647", b"1") + b" 0x01, 0x02 };\n")
put("huge_height.xbm", head(b"8", b"2147483647") + b" 0x01, 0x02 };\n")
put("huge_short.xbm", head(b"2147483647", b"2147483647", b"short") + b" 0x0102 };\n")
put("beyond_32_bits.xbm", head(b"99999999999999999999", b"-99999999999999999999") + b" 0x01 };\n")
put("negative.xbm", head(b"-9", b"-2") + b" 0x01, 0x02 };\n")
put("negative_width.xbm", head(b"-2147483648", b"4") + b" 0x01 };\n")
put("negative_huge_height.xbm", head(b"-5", b"200000000") + b" 0x01, 0x02 };\n")
put("huge_fits.xbm", head(b"65536", b"65535") + b" 0x01, 0x02 };\n")
put("zero_width.xbm", head(b"0", b"2") + b" 0x01, 0x02 };\n")
put("zero_height.xbm", head(b"9", b"0") + b" };\n")
put("no_line_end.xbm", b"a" * mb)
put("array_no_line_end.xbm", head(b"16", b"1") + b"1" * mb)
put("commas.xbm", b"," * mb)
put("array_commas.xbm", head(b"8", b"1") + b"," * mb)
put("many_small_rows.xbm", head(b"8", b"400000") + b"1," * 400000 + b"};\n")
put("nul_bytes.xbm", b"\0" * mb)
put("nul_in_header.xbm",
    b"#define h_width 8\n#define h_\0height 1\nstatic char h_bits[] = { 1 };\n")
put("nul_in_array.xbm", head(b"16", b"1") + b" 0x01,\0 0x02 };\n")
put("truncated.xbm", head(b"16", b"4") + b" 0x01, 0x02, 0x0")
put("truncated_head.xbm", b"#define h_width 16\n#define h_height 4\nstatic unsigned char h_bi")
put("blanks.xbm", b" " * mb)
put("defines_forever.xbm", b"#define a_width 1\n" * (mb // 18))
put("no_brace.xbm",
    b"#define h_width 8\n#define h_height 1\nstatic char h_bits[] =\n" + b"0x01\n" * (mb // 5))
put("comma_blank_pairs.xbm", head(b"8", b"1") + b", " * (mb // 2))
# Blanks, line ends and comments are passed over without limit, but never past the text's end;
# inside a comment only control bytes are refused.
put("blank_lines.xbm", b"\n" * mb)
put("open_comment.xbm", b"/*" + b"x" * mb)
put("open_comment_utf8.xbm", b"/*" + "\u00a9".encode() * (mb // 2))
put("comment_then_binary.xbm", b"/* " + bytes(range(256)) * 4)
put("array_open_comment.xbm", head(b"16", b"1") + b" 0x01, /*" + b" " * mb)
put("array_comments.xbm", head(b"8", b"100000") + b"/* c */ 1," * 100000 + b"};\n")
# No line holds h_bits: the header reads the whole text before it takes the first array.
put("other_name.xbm", head(b"8", b"100000").replace(b"h_bits", b"b_bits") + b"1," * 100000 + b"};\n")
put("dxf.xbm", b"  0\r\nSECTION\r\n  2\r\nHEADER\r\n")
def png(w, h):
    raw = b"".join(b"\0" + bytes((x * 37 + y) & 255 for x in range(w)) for y in range(h))
    def chunk(t, b):
        return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
put("png.xbm", png(64, 64))
# Pictures to be saved as XBM whose headers claim more than they hold.
put("to_xbm_huge.pbm", b"P4\n2147483647 2147483647\n\x01\x02")
put("to_xbm_huge_plain.pbm", b"P1\n2147483647 2147483647\n0 1 0")
put("to_xbm_negative.pbm", b"P1\n-5 3\n0 1 0")
put("to_xbm_truncated.pbm", b"P4\n64 64\n\x01\x02\x03")
put("to_xbm_huge.pgm", b"P5\n100000 100000\n255\n\x01\x02")
put("to_xbm_random.pbm", b"P4\n" + bytes(random.Random(7).getrandbits(8) for _ in range(4096)))
def png_header_only(w, h):
    def chunk(t, b):
        return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 1, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\0\0")) + chunk(b"IEND", b""))
put("to_xbm_huge.png", png_header_only(0x7fffffff, 0x7fffffff))
put("to_xbm_liar.png", png_header_only(40000, 40000))
# Just over the 2^31 pixels that a picture may have, with compressed data enough for its rows
# (bytes that are no deflate stream, which only the pixel bound can refuse from the header).
def png_beyond_pixels():
    def chunk(t, b):
        return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 65536, 32769, 1, 0, 0, 0, 0))
            + chunk(b"IDAT", b"\xff" * 300000) + chunk(b"IEND", b""))
put("to_xbm_pixels.png", png_beyond_pixels())
rng = random.Random(20261222)
put("random.xbm", bytes(rng.getrandbits(8) for _ in range(mb)))
put("random_text.xbm", bytes(rng.choice(b"#define_widthheight0x1234,{}; \n") for _ in range(mb)))
PY

# ---- The runs -----------------------------------------------------------------------------
worst_seconds=0
worst_kb=0
worst_seconds_case=""
worst_kb_case=""

# run NAME EXPECTED_STATUS PATTERN COMMAND...: the command's status must be EXPECTED_STATUS and its
# output (standard output and error together) must match PATTERN, or be empty for an empty PATTERN.
run() {
  local name=$1 want_status=$2 pattern=$3
  shift 3
  local out="$work/out.txt" stats="$work/time.txt"
  : >"$stats"
  local start end status
  start=$(date +%s.%N)
  (
    [ -n "$limit_kb" ] && ulimit -v "$limit_kb"
    if [ -n "$time_tool" ]; then
      exec timeout 120 "$time_tool" -v -o "$stats" "$@"
    else
      exec timeout 120 "$@"
    fi
  ) >"$out" 2>&1
  status=$?
  end=$(date +%s.%N)
  local seconds kb
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$stats")
  kb=${kb:-0}
  printf '%-44s status %3d  %6s s  %8s KiB\n' "$name" "$status" "$seconds" "$kb"
  if awk -v a="$seconds" -v b="$worst_seconds" 'BEGIN { exit !(a > b) }'; then
    worst_seconds=$seconds
    worst_seconds_case=$name
  fi
  if [ "$kb" -gt "$worst_kb" ]; then
    worst_kb=$kb
    worst_kb_case=$name
  fi
  local matched=1
  if [ -z "$pattern" ]; then
    [ -s "$out" ] && matched=0
  else
    grep -qE -- "$pattern" "$out" || matched=0
  fi
  if [ "$status" -ne "$want_status" ] || [ "$matched" -eq 0 ]; then
    echo "  FAIL: have status $status and this output, want status $want_status and /$pattern/:"
    sed -n '1,10p' "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

# info NAME STATUS PATTERN and convert NAME PATTERN (a failed conversion always exits 1 and
# leaves no output file).
info() {
  run "info $1" "$2" "$3" "${tool[@]}" info --verbose "$work/$1"
}
convert() {
  local target="$work/${1%.xbm}.pbm"
  rm -f "$target"
  run "convert $1" 1 "$2" "${tool[@]}" convert --verbose "$work/$1" "$target"
  if [ -e "$target" ]; then
    echo "  FAIL: convert $1 left $target behind"
    failures=$((failures + 1))
  fi
}

# save NAME PATTERN [known]: a picture converted to XBM, which must fail with PATTERN and leave no
# output. "known" marks a case whose fault is reported and not yet mended: its figures and
# outcome are printed, but it does not fail the test.
save() {
  local target="$work/${1%.*}.out.xbm" before=$failures
  rm -f "$target"
  run "convert $1 to XBM" 1 "$2" "${tool[@]}" convert --verbose "$work/$1" "$target"
  if [ -e "$target" ]; then
    echo "  FAIL: convert $1 left $target behind"
    failures=$((failures + 1))
  fi
  if [ "${3:-}" = known ] && [ "$failures" -gt "$before" ]; then
    echo "  KNOWN ISSUE, not counted"
    failures=$before
  fi
}

# What a header alone can claim is reported, never allocated: fltInfo gives the sizes that its
# 32-bit image size can hold, and the reference host refuses a picture that its text cannot hold
# before it sizes anything by it. Larger padded images are refused by fltInfo.
info huge.xbm 1 "\(code -9\)"
convert huge.xbm "\(code -9\)"
info huge_width.xbm 0 "2147483647 x 1"
convert huge_width.xbm "more than its [0-9]+ bytes"
info huge_height.xbm 1 "\(code -9\)"
convert huge_height.xbm "\(code -9\)"
info huge_short.xbm 1 "\(code -9\)"
convert huge_short.xbm "\(code -9\)"
info huge_fits.xbm 0 "65536 x 65535"
convert huge_fits.xbm "more than its [0-9]+ bytes"
# Literals beyond 32 bits are clamped, as strtol clamps them; the height is then negative.
info beyond_32_bits.xbm 1 "\(code -9\)"
convert beyond_32_bits.xbm "\(code -9\)"
# Negative sizes are refused as zero ones are.
info negative.xbm 1 "\(code -9\)"
convert negative.xbm "\(code -9\)"
info negative_width.xbm 1 "\(code -9\)"
convert negative_width.xbm "\(code -9\)"
info negative_huge_height.xbm 1 "\(code -9\)"
convert negative_huge_height.xbm "\(code -9\)"
info zero_width.xbm 1 "\(code -9\)"
convert zero_width.xbm "\(code -9\)"
info zero_height.xbm 1 "\(code -9\)"
convert zero_height.xbm "\(code -9\)"
# A stretch of 255 bytes without a line end and without a comma is refused at once.
info no_line_end.xbm 1 "\(code -37\)"
convert no_line_end.xbm "\(code -37\)"
info array_no_line_end.xbm 0 "16 x 1"
convert array_no_line_end.xbm "\(code -37\)"
# Commas cut the text into short pieces: a megabyte of them is read through, and ends the text.
info commas.xbm 1 "\(code -37\)"
convert commas.xbm "\(code -37\)"
info array_commas.xbm 0 "8 x 1"
convert array_commas.xbm "\(code -37\)"
info nul_bytes.xbm 1 "\(code -37\)"
convert nul_bytes.xbm "\(code -37\)"
info nul_in_header.xbm 1 "\(code -37\)"
convert nul_in_header.xbm "\(code -37\)"
info nul_in_array.xbm 0 "16 x 1"
convert nul_in_array.xbm "\(code -37\)"
info truncated.xbm 0 "16 x 4"
convert truncated.xbm "\(code -37\)"
info truncated_head.xbm 1 "\(code -37\)"
convert truncated_head.xbm "\(code -37\)"
info blanks.xbm 1 "\(code -37\)"
convert blanks.xbm "\(code -37\)"
info defines_forever.xbm 1 "\(code -37\)"
convert defines_forever.xbm "\(code -37\)"
info no_brace.xbm 1 "\(code -37\)"
convert no_brace.xbm "\(code -37\)"
info comma_blank_pairs.xbm 0 "8 x 1"
convert comma_blank_pairs.xbm "\(code -37\)"
info blank_lines.xbm 1 "\(code -37\)"
convert blank_lines.xbm "\(code -37\)"
info open_comment.xbm 1 "\(code -37\)"
convert open_comment.xbm "\(code -37\)"
info open_comment_utf8.xbm 1 "\(code -37\)"
convert open_comment_utf8.xbm "\(code -37\)"
info comment_then_binary.xbm 1 "\(code -37\)"
convert comment_then_binary.xbm "\(code -37\)"
info array_open_comment.xbm 0 "16 x 1"
convert array_open_comment.xbm "\(code -37\)"
info other_name.xbm 0 "8 x 100000"
info dxf.xbm 1 "\(code -9\)"
convert dxf.xbm "\(code -9\)"
# info reads a PNG for what it is, whatever its name; a load takes it for XBM and refuses it.
info png.xbm 0 "PNG, 64 x 64"
convert png.xbm "\(code -37\)"
info random.xbm 1 "\(code -37\)"
convert random.xbm "\(code -37\)"
info random_text.xbm 1 "\(code -[0-9]+\)"
convert random_text.xbm "\(code -[0-9]+\)"

# The other direction: pictures whose headers claim more than they hold, saved as XBM.
save to_xbm_huge.pbm "too large"
save to_xbm_huge_plain.pbm "too large"
save to_xbm_negative.pbm "no valid width and height"
save to_xbm_truncated.pbm "ends early"
save to_xbm_huge.pgm "too large"
save to_xbm_random.pbm "xbmtool: .*to_xbm_random.pbm"
# PNGs that declare more pixels than their compressed data could ever inflate to, or than a
# picture may have, are refused
# from the header's figures and the file's size, before anything is allocated for them.
save to_xbm_huge.png "declares 2147483647 x 2147483647 pixels"
save to_xbm_liar.png "declares 40000 x 40000 pixels"
save to_xbm_pixels.png "declares 65536 x 32769 pixels"

# A picture of many rows that its text does hold is converted, one row at a time.
for name in many_small_rows array_comments other_name; do
  rm -f "$work/$name.pbm"
  run "convert $name.xbm" 0 "" "${tool[@]}" convert "$work/$name.xbm" "$work/$name.pbm"
done

echo "worst time: $worst_seconds s ($worst_seconds_case)"
echo "worst memory: $worst_kb KiB ($worst_kb_case)"
if [ "$failures" -gt 0 ]; then
  echo "hostile inputs: $failures failed"
  exit 1
fi
echo "hostile inputs: all refused cleanly"
