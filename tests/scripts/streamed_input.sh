#!/usr/bin/env bash
# Pictures saved as XBM are read as the filter saves their rows: from a file or a pipe they give
# the same file, and data that ends after the header (PBM P4 and P1, PGM P5, PNG) is found during
# the save, which then fails with the input's own message, status 1, the target untouched and
# nothing staged left behind, also when the kernel has already written part of the output. A PNG
# from a pipe that declares more than it holds ends with libpng's message.
#   bash streamed_input.sh BIN_DIR SYSTEM_NAME
set -uo pipefail
source "$(dirname "$0")/script_prelude.bash"
command -v convert >/dev/null || { echo "streamed_input: ImageMagick's convert is missing"; exit 1; }

python3 - <<'PY'
import random, struct, zlib
random.seed(11)
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
def png(w, h, rows, interlace=0):
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, interlace))
            + chunk(b"IDAT", zlib.compress(b"".join(b"\0" + bytes(r) for r in rows))) + chunk(b"IEND", b""))
# Large enough that the save has written several of the kernel's 64 KiB windows before the data
# ends: 2000 x 2000 pixels are 3 MB of XBM text.
w = h = 2000
bits = random.randbytes(w // 8 * h)
open("whole.pbm", "wb").write(b"P4\n%d %d\n" % (w, h) + bits)
open("cut.pbm", "wb").write(b"P4\n%d %d\n" % (w, h) + bits[: len(bits) * 3 // 4])
open("cut_plain.pbm", "w").write("P1\n%d %d\n" % (w, 40) + "01" * (w * 30 // 2))
grey = random.randbytes(w * 60)
open("whole.pgm", "wb").write(b"P5\n%d %d\n255\n" % (w, 60) + grey)
open("cut.pgm", "wb").write(b"P5\n%d %d\n255\n" % (w, 60) + grey[: w * 50])
rows = [grey[y * w:(y + 1) * w] for y in range(60)]
whole = png(w, 60, rows)
open("whole.png", "wb").write(whole)
open("cut.png", "wb").write(whole[: len(whole) * 3 // 4])
# 67 bytes that declare 40000 x 40000 pixels: from a pipe, which cannot be looked through ahead,
# libpng finds the data short at the first row (the Windows build holds the file and refuses it
# by its figures).
def liar(interlace):
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 40000, 40000, 1, 0, 0, 0, interlace))
            + chunk(b"IDAT", zlib.compress(b"\0\0")) + chunk(b"IEND", b""))
open("liar.png", "wb").write(liar(0))
open("liar_interlaced.png", "wb").write(liar(1))
PY
convert whole.png -interlace PNG interlaced.png

# A conversion that must fail: case, input (a file, or "cat FILE |" for a pipe), the message's
# pattern. An older target must keep its bytes, and no staged file may stay beside it.
printf 'the old target\n' >old.xbm
: >err.txt
failing=(
  "truncated P4|cut.pbm|^xbmtool: cut.pbm: the picture data ends early$"
  "truncated P4 from a pipe|cat cut.pbm|^xbmtool: standard input: the picture data ends early$"
  "truncated P1|cut_plain.pbm|^xbmtool: cut_plain.pbm: the picture data ends early$"
  "truncated P5|cut.pgm|^xbmtool: cut.pgm: the picture data ends early$"
  "truncated P5 from a pipe|cat cut.pgm|^xbmtool: standard input: the picture data ends early$"
  "truncated PNG|cut.png|^xbmtool: cut.png: not a readable PNG"
  "truncated PNG from a pipe|cat cut.png|^xbmtool: standard input: not a readable PNG"
  "PNG of less than it declares from a pipe|cat liar.png|^xbmtool: standard input: (not a readable PNG: Not enough image data|declares 40000 x 40000 pixels)"
  "interlaced PNG of less than it declares from a pipe|cat liar_interlaced.png|^xbmtool: standard input: (not a readable PNG: Not enough image data|declares 40000 x 40000 pixels|is interlaced and has 40000 x 40000 pixels: an interlaced picture is held whole)"
)
for row in "${failing[@]}"; do
  IFS='|' read -r name input pattern <<<"$row"
  for target in old.xbm new.xbm; do
    before=$(ls -A | sort)
    cp old.xbm kept.xbm
    if [ "${input%% *}" = cat ]; then
      ${input} | "${tool[@]}" convert --from "${input##*.}" - "$target" 2>err.txt
    else
      "${tool[@]}" convert "$input" "$target" 2>err.txt
    fi
    status=$?
    # Wine writes the Windows build's line ends.
    tr -d '\r' <err.txt >err.tmp && mv err.tmp err.txt
    [ "$status" -eq 1 ] || fail "$name into $target: have status $status, want 1"
    grep -qE -- "$pattern" err.txt || fail "$name into $target: have message '$(cat err.txt)', want /$pattern/"
    [ "$(wc -l <err.txt)" -eq 1 ] || fail "$name into $target: have $(wc -l <err.txt) lines of messages, want 1"
    cmp -s old.xbm kept.xbm || fail "$name: the old target was changed"
    rm kept.xbm
    [ "$(ls -A | sort)" = "$before" ] || fail "$name into $target: left $(comm -13 <(echo "$before") <(ls -A | sort))"
  done
done

# From a pipe the same file as from the file, with and without --invert; the first bytes of a
# pipe also when they come in pieces. (Standard input saved to standard output is named noname.)
for input in whole.pbm whole.pgm whole.png interlaced.png; do
  for invert in "" --invert; do
    "${tool[@]}" convert $invert --name noname_xbm "$input" file.xbm || fail "$input $invert: the file failed"
    cat "$input" | "${tool[@]}" convert $invert --from "${input##*.}" --to xbm - - >pipe.xbm ||
      fail "$input $invert: the pipe failed"
    cmp -s file.xbm pipe.xbm || fail "$input $invert: the pipe gives another file than the file"
  done
  # Without --from, by its first bytes.
  { head -c 3 "$input"; sleep 0.2; tail -c +4 "$input"; } | "${tool[@]}" convert --to xbm - - >pieces.xbm ||
    fail "$input in pieces failed"
  "${tool[@]}" convert --name noname_xbm "$input" file.xbm
  cmp -s file.xbm pieces.xbm || fail "$input in pieces gives another file than the file"
done

# A netpbm header holds at most 65536 bytes, comments and blanks included, for every verb and
# from a file or a pipe alike: one that ends at its 65536th byte is read, one a byte longer is
# refused with its message (info once looked at 4096 bytes only, convert read on).
python3 - <<'PY'
k = 65536 - len(b"P1\n#") - len(b"\n2 1")
open("comment.pbm", "wb").write(b"P1\n#" + b"x" * 65000 + b"\n2 1\n1 0\n")
open("whole.pbm", "wb").write(b"P1\n#" + b"x" * k + b"\n2 1\n1 0\n")
open("over.pbm", "wb").write(b"P1\n#" + b"x" * (k + 1) + b"\n2 1\n1 0\n")
open("whole.pgm", "wb").write(b"P5\n#" + b"x" * (k - 4) + b"\n2 1 255\n\x00\xff")
open("over.pgm", "wb").write(b"P5\n#" + b"x" * (k - 3) + b"\n2 1 255\n\x00\xff")
open("blanks.pgm", "wb").write(b"P2\n" + b" \n" * 40000 + b"2 1 255\n0 255\n")
PY
too_long="the netpbm header is longer than 65536 bytes \(comments included\)"
header_cases=(
  "comment.pbm|read|PBM plain, 2 x 1"
  "whole.pbm|read|PBM plain, 2 x 1"
  "whole.pgm|read|PGM raw, 2 x 1, maxval 255"
  "over.pbm|refused"
  "over.pgm|refused"
  "blanks.pgm|refused"
)
for row in "${header_cases[@]}"; do
  IFS='|' read -r input want facts <<<"$row"
  format=${input##*.}
  have_info=$("${tool[@]}" info "$input" 2>&1 | tr -d '\r')
  "${tool[@]}" convert "$input" header.xbm 2>err.txt
  file_status=$?
  have_file=$(tr -d '\r' <err.txt)
  "${tool[@]}" convert --from "$format" --to xbm - header.xbm <"$input" 2>err.txt
  pipe_status=$?
  have_pipe=$(tr -d '\r' <err.txt)
  if [ "$want" = read ]; then
    [ "$have_info" = "$input: $facts, $( [ "$format" = pbm ] && echo 1 bit || echo 8 bits) per pixel" ] ||
      fail "info $input: have '$have_info', want '$facts'"
    [ $file_status -eq 0 ] || fail "convert $input: have status $file_status, '$have_file'"
    [ $pipe_status -eq 0 ] || fail "convert - < $input: have status $pipe_status, '$have_pipe'"
  else
    [[ $have_info =~ ^xbmtool:\ $input:\ $too_long$ ]] || fail "info $input: have '$have_info', want the refusal"
    [ $file_status -eq 1 ] && [[ $have_file =~ ^xbmtool:\ $input:\ $too_long$ ]] ||
      fail "convert $input: have status $file_status, '$have_file', want the refusal"
    [ $pipe_status -eq 1 ] && [[ $have_pipe =~ ^xbmtool:\ standard\ input:\ $too_long$ ]] ||
      fail "convert - < $input: have status $pipe_status, '$have_pipe', want the refusal"
  fi
done
# An endless comment or blank run on a pipe ends at the limit, not with the pipe.
endless_cases=("pgm|P2 comment|printf 'P2\\n# '; yes x | tr -d '\\n'" "pbm|P1 blank lines|printf 'P1\\n'; yes ''")
for row in "${endless_cases[@]}"; do
  IFS='|' read -r format what feed <<<"$row"
  bash -c "$feed" 2>/dev/null | timeout 60 "${tool[@]}" convert --from "$format" --to xbm - header.xbm 2>err.txt
  status=$?
  [ $status -eq 1 ] && grep -qE "^xbmtool: standard input: $too_long" err.txt ||
    fail "an endless $what on a pipe: have status $status, '$(tr -d '\r' <err.txt | head -c 200)', want the refusal"
done

if [ "$failures" -gt 0 ]; then echo "streamed_input: $failures failures"; exit 1; fi
echo "streamed_input: all checks passed ($system)"
