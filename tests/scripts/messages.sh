#!/usr/bin/env bash
# What the tool says when something is wrong: the one cause a user can act on, the filter's code
# only with --verbose (and in info's JSON); unknown options named; a directory given as the
# output said to be one; a reader of standard output that goes away ends the run quietly; and a
# batch on a terminal closes with its summary.
#
#   bash messages.sh BIN_DIR SYSTEM_NAME
set -uo pipefail

source "$(dirname "$0")/script_prelude.bash"

printf '#define a_width 8\n#define a_height 2\nstatic char a_bits[] = { 0x01, 0x02 };\n' >good.xbm
printf 'P1\n2 1\n1 0\n' >x.pbm
cp x.pbm pbm.xbm
pnmtopng x.pbm >png.xbm 2>/dev/null
printf 'P2\n1 1\n255\n7\n' >pgm.xbm
: >empty.xbm
printf '#define a_width 8\n#define a_height 1\nstatic int a_bits[] = { 0x01 };\n' >int.xbm
printf '#define a_width 8\n#define a_height 1\nstatic unsigned long a_bits[] = { 0x01 };\n' >long.xbm
printf '#define a_width 0\n#define a_height 1\nstatic char a_bits[] = { 0x01 };\n' >zero.xbm
printf '#define a_width 8\n#define a_height 3\nstatic char a_bits[] = { 0x01,\n' >cut.xbm
printf '#define a_width 8\n' >head.xbm
printf '#define a_width 8\n#define a_height 1\nstatic char a_bits[] = { 0x01 \001};\n' >ctrl.xbm
printf '0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nEOF\n' >drawing.xbm
# DXF that opens with a comment (group code 999), and in lower case: the module's own rule.
cp "$source_dir/tests/data/refused/dxf_comment.xbm" "$source_dir/tests/data/refused/dxf_lower_case.xbm" .
# C that the reader does not take: the codec's diagnosis names the construct.
printf '#define a_width 8\n#define a_height ROWS\nstatic char a_bits[] = { 0x01 };\n' >names.xbm
printf '#define a_width 8\n#define a_height 1\nstatic char a_bits[] = { 0x4g };\n' >literal.xbm
printf '#define a_width 16\n#define a_height 1\nstatic char a_bits[] = { 0x01 0x03 };\n' >comma.xbm
printf '#define a_width 8\n\n#endif\n#define a_height 1\nstatic char a_bits[] = { 0x01 };\n' >endif.xbm
mkdir adir

# FILE|CODE|VERBS|MESSAGE: the verbs (info, and convert to PBM, where the filter loads the file
# as XBM) say MESSAGE (an extended regular expression, the whole line) without the code, and with
# --verbose the same followed by the code. info reads other formats for what they are, and an
# array cut short only on a load.
causes=(
  "x.pbm|-37|convert|x.pbm is a PBM picture, not XBM"
  "pbm.xbm|-37|convert|pbm.xbm is a PBM picture, not XBM"
  "png.xbm|-37|convert|png.xbm is a PNG picture, not XBM"
  "pgm.xbm|-37|convert|pgm.xbm is a PGM picture, not XBM"
  "empty.xbm|-37|info convert|empty.xbm: empty file"
  "int.xbm|-9|info convert|int.xbm: the array holds int values, not char or short"
  "long.xbm|-9|info convert|long.xbm: the array holds unsigned long values, not char or short"
  "zero.xbm|-9|info convert|zero.xbm: the width is 0, not a positive number"
  "cut.xbm|-37|convert|cut.xbm: the text ends before the pixels are complete"
  "head.xbm|-37|info convert|head.xbm: the text ends before the header is complete"
  "ctrl.xbm|-37|convert|ctrl.xbm: the byte 0x01 at offset [0-9]+ is no printable ASCII"
  "drawing.xbm|-9|info convert|drawing.xbm is a DXF drawing, not XBM"
  "dxf_comment.xbm|-9|info convert|dxf_comment.xbm is a DXF drawing, not XBM"
  "dxf_lower_case.xbm|-9|info convert|dxf_lower_case.xbm is a DXF drawing, not XBM"
  "names.xbm|-9|info convert|names.xbm: the height is an expression that names ROWS"
  "literal.xbm|-9|convert|literal.xbm: the value 0x4g is not a C literal"
  "comma.xbm|-9|convert|comma.xbm: two values without a comma between them \\(0x03\\)"
  "endif.xbm|-9|info convert|endif.xbm: #endif without #if on line 3"
)
for row in "${causes[@]}"; do
  IFS='|' read -r file code verbs message <<<"$row"
  name=$(sed -n "s/.*X(\(FLT_[A-Z_]*\), *$code,.*/\1/p" "$source_dir/host/result_codes.h" | head -1)
  for verb in $verbs; do
    args=("$file")
    [ $verb = convert ] && args=(--from xbm "$file" out.pbm)
    have=$("${tool[@]}" $verb "${args[@]}" 2>&1 >/dev/null | tr -d '\r')
    [[ $have =~ ^xbmtool:\ $message$ ]] || fail "$verb $file: have '$have', want 'xbmtool: $message'"
    have=$("${tool[@]}" $verb --verbose "${args[@]}" 2>&1 >/dev/null | tr -d '\r')
    [[ $have =~ ^xbmtool:\ $message:\ $name\ \(code\ $code\)$ ]] ||
      fail "$verb --verbose $file: have '$have', want 'xbmtool: $message: $name (code $code)'"
  done
  [ ! -e out.pbm ] || fail "convert $file left out.pbm"
done
# In the JSON: the cause as the error, the code and its name beside it.
"${tool[@]}" info --json int.xbm empty.xbm >refused.json 2>/dev/null
tr -d '\r' <refused.json >refused.lf.json
"$python" - refused.lf.json <<'PY' || fail "info --json of refused files: have $(cat refused.lf.json)"
import json, sys
a, b = (json.loads(line) for line in open(sys.argv[1]))
assert a["error"] == "the array holds int values, not char or short" and a["code"] == -9 \
    and a["codeName"] == "FLT_ERR_BAD_FORMAT", ("have", a)
assert b["error"] == "empty file" and b["codeName"] == "FLT_ERR_BAD_TEXT", ("have", b)
PY
# Standard input is looked at as the file it was staged into.
have=$("${tool[@]}" info - <x.pbm 2>&1 | tr -d '\r')
[ "$have" = "standard input: PBM plain, 2 x 1, 1 bit per pixel" ] || fail "info - < x.pbm: have '$have'"
have=$("${tool[@]}" convert --from xbm --to pbm - out.pbm <empty.xbm 2>&1 | tr -d '\r')
[ "$have" = "xbmtool: standard input: empty file" ] || fail "convert - < empty.xbm: have '$have'"

# ---- one wording for one cause, whatever the verb and format ---------------------------------------
# STATUS|MESSAGE|ARGS: the whole of standard error's first line (an extended regular expression
# behind "xbmtool: ").
cp x.pbm x.png.pbm
pnmtopng x.pbm >x.png 2>/dev/null
mkdir batch
no_file="cannot open the file: No such file or directory"
is_dir="cannot open the file: Is a directory"
one_side="convert: one side of a conversion must be XBM, but"
wordings=(
  "1|missing.xbm: $no_file|info missing.xbm"
  "1|missing.png: $no_file|info missing.png"
  "1|adir: $is_dir|info adir"
  "1|missing.xbm: $no_file|convert missing.xbm out.pbm"
  "1|missing.png: $no_file|convert missing.png out.xbm"
  "1|missing.pgm: $no_file|convert --from pgm missing.pgm out.xbm"
  "1|adir: $is_dir|convert adir out.xbm"
  "1|adir: $is_dir|convert adir out.png"
  "1|adir: $is_dir|convert --from png adir out.xbm"
  "1|missing.xbm: $no_file|convert --to pbm -o batch missing.xbm"
  "1|missing.png: $no_file|convert --to xbm -o batch missing.png"
  "1|missing.xbm: $no_file|show missing.xbm"
  "1|missing.png: $no_file|show missing.png"
  "1|adir: $is_dir|show adir"
  "2|$one_side x.png is PNG and out.png is PNG|convert x.png out.png"
  "2|$one_side x.png is PNG and out.pbm is PBM|convert x.png out.pbm"
  "2|$one_side x.png.pbm is PBM and standard output is PNG|convert --to png x.png.pbm -"
  "2|$one_side x.pbm is PGM and out.png is PNG|convert --from pgm x.pbm out.png"
  "1|$one_side x.png is PNG and batch[/\\]x.pbm is PBM|convert --to pbm -o batch x.png"
)
for row in "${wordings[@]}"; do
  IFS='|' read -r want_status message args <<<"$row"
  # shellcheck disable=SC2086
  have=$("${tool[@]}" $args 2>&1 >/dev/null </dev/null | tr -d '\r' | head -1)
  # shellcheck disable=SC2086
  "${tool[@]}" $args >/dev/null 2>&1 </dev/null
  status=$?
  [[ $have =~ ^xbmtool:\ $message$ ]] || fail "$args: have '$have', want 'xbmtool: $message'"
  [ $status -eq "$want_status" ] || fail "$args: have status $status, want $want_status"
done
[ -z "$(ls -A batch)" ] || fail "the refused conversions left $(ls -A batch)"

# ---- usage errors ---------------------------------------------------------------------------------
check 2 "^xbmtool: unknown option \"--bogus\" \(the command comes first" --bogus
check 2 "^xbmtool: unknown option \"-v\"" -v
check 2 "^xbmtool: unknown option \"--bogus\"$" convert --bogus good.xbm out.pbm
check 2 "^xbmtool: unknown option \"--frob\"$" info --frob good.xbm
check 2 "^xbmtool: --to: xbm, pbm or png is wanted, not \"pgm\"$" convert --to pgm good.xbm out.pgm
check 2 "^xbmtool: --to: xbm, pbm or png is wanted, not \"ppm\"$" convert --to=ppm good.xbm out.ppm
check 2 "^xbmtool: convert: adir is a directory; to convert into it, give -o adir and --to FORMAT" \
  convert good.xbm adir
[ -z "$(ls -A adir)" ] || fail "convert good.xbm adir: have $(ls -A adir) in it"

# ---- names with control characters, shown escaped -------------------------------------------
# A name may hold any byte; in a message ESC, CR, LF and the other control bytes are escaped as C
# writes them, so that no name moves the cursor or forges a line of its own.
if [ "$system" != Windows ]; then  # (Windows names hold no control characters)
  names=($'e\033[2Jx.xbm' $'r\rx.xbm' $'n\nxbmtool: forged.xbm' $'b\001\177x.xbm' $'t\tx.xbm')
  shown=('e\\e\[2Jx.xbm' 'r\\rx.xbm' 'n\\nxbmtool: forged.xbm' 'b\\x01\\x7fx.xbm' 't\\tx.xbm')
  for i in "${!names[@]}"; do
    have=$("${tool[@]}" info "${names[$i]}" 2>&1 >/dev/null)
    [[ $have =~ ^xbmtool:\ ${shown[$i]}:\ cannot\ open\ the\ file:\ No\ such\ file\ or\ directory$ ]] ||
      fail "info of a missing '${shown[$i]}': have '$(printf %q "$have")'"
    cp empty.xbm "${names[$i]}"
    have=$("${tool[@]}" convert --from xbm "${names[$i]}" out.pbm 2>&1 >/dev/null | tr -d '\r')
    [[ $have =~ ^xbmtool:\ ${shown[$i]}:\ empty\ file$ ]] ||
      fail "convert of an empty '${shown[$i]}': have '$(printf %q "$have")'"
    mkdir -p batch_out
    have=$("${tool[@]}" convert --from xbm --to pbm -o batch_out "${names[$i]}" 2>&1 >/dev/null)
    [[ $have =~ ^xbmtool:\ ${shown[$i]}:\ empty\ file$ ]] ||
      fail "a batch of an empty '${shown[$i]}': have '$(printf %q "$have")'"
    rm -f -- "${names[$i]}"
  done
fi

# ---- a reader of standard output that goes away ---------------------------------------------------
convert -size 2000x2000 xc:gray -depth 8 big.pgm
"${tool[@]}" convert big.pgm big.xbm
for row in "convert big.xbm - --to pbm | head -c 1" "convert --to xbm big.pgm - | head -c 1" \
    "show --columns 2000 big.xbm | head -n 1"; do
  bash -c "set -o pipefail; $(printf '%q ' "${tool[@]}") $row >/dev/null" 2>err.txt
  status=$?
  [ $status -eq 1 ] || [ $status -eq 141 ] || fail "$row: have status $status, want 1 or 141"
  ! grep -q xbmtool err.txt || fail "$row: have message '$(tr -d '\r' <err.txt)', want none"
done

# ---- a batch's summary on a terminal (native: script(1) gives it one) -----------------------------
if [ "$system" != Windows ]; then
  mkdir out
  for i in 1 2 3; do cp good.xbm "g$i.xbm"; done
  script -qec "$(printf '%q ' "${tool[@]}") convert --to pbm -o out g1.xbm g2.xbm empty.xbm g3.xbm" \
    /dev/null </dev/null >term.txt
  tr -d '\r' <term.txt >term.lf.txt
  grep -qE "^xbmtool: 3 converted, 1 failed, [0-9]+\.[0-9]{2} s$" term.lf.txt ||
    fail "batch on a terminal: have '$(cat term.lf.txt)', want the summary"
  grep -q "^xbmtool: empty.xbm: empty file$" term.lf.txt || fail "batch: have '$(cat term.lf.txt)'"
  # Interrupted while one input (a FIFO that nobody writes) holds the batch: the summary, as the
  # handler writes it once it has cleaned up, and nothing staged left.
  rm -rf out && mkdir out
  printf 'P2\n1 1\n255\n7\n' >g.pgm
  mkfifo held.pgm
  # A job started with & gets SIGINT ignored, and the tool keeps a signal ignored at its start:
  # python puts the default action back before it becomes the tool.
  cat >as_foreground.py <<'PY'
import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
open("tool.pid", "w").write(str(os.getpid()))
os.execv(sys.argv[1], sys.argv[1:])
PY
  script -qec "$python as_foreground.py $(printf '%q ' "${tool[@]}") convert --to xbm -o out g.pgm held.pgm" \
    /dev/null </dev/null >term.txt &
  runner=$!
  for _ in $(seq 100); do [ -s tool.pid ] && [ -e out/g.xbm ] && break; sleep 0.1; done
  sleep 0.5  # the batch's loop takes the note within 100 ms
  kill -INT "$(cat tool.pid)"
  wait "$runner"
  tr -d '\r' <term.txt >term.lf.txt
  grep -qE "xbmtool: 1 converted, 0 failed, [0-9]+\.[0-9]{2} s, interrupted$" term.lf.txt ||
    fail "an interrupted batch: have '$(cat term.lf.txt)', want its summary"
  [ "$(ls -A out)" = g.xbm ] || fail "an interrupted batch left $(ls -A out)"
  [ -z "$(ls -A . | grep xbmtool)" ] || fail "an interrupted batch left staging behind"
  # Into a file: the failures only.
  "${tool[@]}" convert --to pbm -o out g1.xbm empty.xbm 2>err.txt
  [ "$(tr -d '\r' <err.txt)" = "xbmtool: empty.xbm: empty file" ] || fail "batch into a file: have '$(cat err.txt)'"
fi

[ $failures -eq 0 ] || echo "$failures failure(s)"
exit $((failures > 0))
