#!/usr/bin/env bash
# The command line's conventions: per-verb help, validated values, --opt=value and "--", usage
# errors with exit status 2, errors that say why, info's report and its JSON, the input's format
# found from its first bytes, --name and --invert; and every example of the help, of the
# README's "## xbmtool" section and of docs/xbmtool.md's "## Examples" runs as written.
#
#   bash command_line.sh BIN_DIR SYSTEM_NAME      (SYSTEM_NAME Windows runs xbmtool.exe in wine)
set -uo pipefail

source "$(dirname "$0")/script_prelude.bash"

# A 3 x 2 picture: one black pixel top left, one bottom right.
printf '#define picture_width 3\n#define picture_height 2\n#define picture_x_hot 1\n#define picture_y_hot 0\nstatic char picture_bits[] = { 0x01, 0x04 };\n' >picture.xbm
printf '#define other_width 17\n#define other_height 1\nstatic short other_bits[] = { 0x0001, 0x0001 };\n' >other.xbm
printf 'P1\n3 2\n1 0 0\n0 0 1\n' >picture.pbm
pnmtopng picture.pbm >photo.png 2>/dev/null || fail "pnmtopng is missing"
cp picture.xbm ./-odd-name.xbm

# ---- exit status and message of each call -------------------------------------------------------
check 0 "Usage: xbmtool info" info --help
check 0 "Usage: xbmtool info" info -h
check 0 "Usage: xbmtool convert .*IN OUT" convert --help
check 0 "--name IDENT" convert -h
check 0 "Usage: xbmtool show" show --help
check 0 "^Commands:" help
check 0 "Usage: xbmtool convert" help convert
check 0 "Usage: xbmtool convert" --help convert
check 0 "Usage: xbmtool show" -h show
check 2 "^xbmtool: help: one command, not also \"picture.xbm\"$" help convert picture.xbm
check 0 "^xbmtool [0-9]+\.[0-9]+\.[0-9]+$" --version
check 2 "^xbmtool: name a command: info, convert or show$"
check 2 "^xbmtool: unknown command \"\"" ""
check 2 "^xbmtool: unknown command \"frob\"" frob
check 2 "^xbmtool: FILE is required" info
check 2 "^xbmtool: .*columns.*\"abc\"" show --columns abc picture.xbm
check 2 "^xbmtool: .*columns.*\"0\"" show --columns 0 picture.xbm
check 2 "^xbmtool: .*columns.*\"-5\"" show --columns -5 picture.xbm
check 2 "^xbmtool: .*columns" show --columns
check 2 "^xbmtool: .*columns.*\"12x\"" show --columns=12x picture.xbm
check 2 "^xbmtool: --from: xbm, pbm, pgm, ppm or png is wanted, not \"gif\"$" convert --from gif picture.xbm out.pbm
check 2 "^xbmtool: --to: xbm, pbm or png is wanted, not \"GIF\"$" convert --to=GIF picture.xbm out.pbm
check 0 "^$" convert --to PNG --from=XBM picture.xbm upper.png
check 2 "^xbmtool: .*unknown output format \"gif\"" convert picture.xbm out.gif
check 2 "^xbmtool: .*--to" convert picture.xbm -
check 2 "^xbmtool: .*OUT is required" convert picture.xbm
check 2 "^xbmtool: .*--bogus" convert --bogus picture.xbm out.pbm
check 2 "^xbmtool: --name: \"9lives\" is no C identifier" convert --name 9lives photo.png out.xbm
check 2 "^xbmtool: --name: \"a-b\" is no C identifier" convert --name=a-b photo.png out.xbm
check 2 "^xbmtool: --name: a C identifier of 1 to" convert --name "$(printf 'n%.0s' {1..230})" photo.png out.xbm
check 2 "--name applies to an XBM output" convert --name x picture.xbm out.pbm
check 2 "^xbmtool: " info -odd-name.xbm
# Every word that is no option is a file name ("++" too), and options stand anywhere among them.
check 1 "^xbmtool: \+\+: cannot open the file" convert ++ out.pbm
check 2 "^xbmtool: show: one FILE, not also \"other.xbm\"$" show picture.xbm other.xbm
# Option names as written in full only (the C library's parser takes any unambiguous beginning),
# each value once, flags without one, and the tool's own words for every mistake.
check 2 "^xbmtool: unknown option \"--thr\"$" convert --thr 50 photo.png out.xbm
check 2 "^xbmtool: unknown option \"--inv\"$" convert --inv=1 picture.xbm out.pbm
check 2 "^xbmtool: unknown option \"--verb\"$" info --verb picture.xbm
check 2 "^xbmtool: unknown option \"--vers\" \(the command comes first" --vers
check 2 "^xbmtool: unknown option \"--json\"$" convert --json picture.xbm out.pbm
check 2 "^xbmtool: --json takes no value$" info --json=yes picture.xbm
check 2 "^xbmtool: --version takes no value$" --version=1
check 2 "^xbmtool: --columns needs a value \(N\)$" show picture.xbm --columns
check 2 "^xbmtool: -o needs a value \(DIR\)$" convert --to pbm picture.xbm -o
check 2 "^xbmtool: --dither is given more than once$" convert --dither fs --dither=none photo.png out.xbm
check 2 "^xbmtool: --style: host, x11 or x10 is wanted, not \"x12\"$" convert --style x12 photo.png out.xbm
check 0 "^picture.xbm: XBM, 3 x 2" info picture.xbm --verbose
# Options behind the operands count, also where POSIXLY_CORRECT asks the C library to stop at
# the first operand.
POSIXLY_CORRECT=1 check 0 "^\{.*\"file\":\"picture.xbm\"" info picture.xbm --json
POSIXLY_CORRECT=1 check 2 "^xbmtool: convert: --threshold applies without --dither" \
  convert photo.png out.xbm --threshold 40 --dither fs
# -odd-name.xbm reads as "-o dd-name.xbm": a batch, which wants its format named.
check 2 "^xbmtool: convert: name the output format with --to" convert -odd-name.xbm out.pbm
check 1 "^xbmtool: dd-name.xbm: cannot write into the directory" convert --to pbm -odd-name.xbm out.pbm
check 2 "^xbmtool: OUT is required" convert --to=pbm picture.xbm
# "convert [--to F] IN OUT" in every spelling gives the same bytes, options in front or behind.
"${tool[@]}" convert --to=pbm --invert picture.xbm parsed.pbm || fail "convert --to=pbm --invert failed"
pnminvert parsed.pbm >want.pbm
POSIXLY_CORRECT=1 "${tool[@]}" convert picture.xbm last.pbm --invert || fail "convert IN OUT --invert failed"
cmp -s last.pbm parsed.pbm || fail "convert IN OUT --invert under POSIXLY_CORRECT: have other bytes than --invert in front"
for form in "--to pbm picture.xbm -" "--to=PBM picture.xbm -" "--to Pbm - -" "picture.xbm plain.pbm"; do
  rm -f plain.pbm
  # shellcheck disable=SC2086
  "${tool[@]}" convert $form <picture.xbm >have.pbm 2>err.txt || fail "convert $form: have '$(tr -d '\r' <err.txt)'"
  [ -s plain.pbm ] && mv plain.pbm have.pbm
  cmp -s have.pbm want.pbm || fail "convert $form: have other bytes than --to=pbm in front"
done
check 0 "^-odd-name.xbm: XBM, 3 x 2" info -- -odd-name.xbm
check 1 "^xbmtool: missing.xbm: cannot open the file: No such file or directory$" info missing.xbm
check 1 "^xbmtool: missing.xbm: cannot open the file: No such file or directory: FLT_ERR_FILE_OPEN \(code -10\)$" info --verbose missing.xbm
mkdir adir
check 1 "^xbmtool: adir: cannot open the file: Is a directory$" info adir
printf '#define a_width 16\n#define a_height 3\nstatic char a_bits[] = { 0x01, 0x02, 0x03 };\n' >cut.xbm
check 1 "^xbmtool: cut.xbm: the text ends before the pixels are complete$" convert cut.xbm out.pbm
[ -e out.pbm ] && fail "a failed conversion left out.pbm behind"

# ---- info: what the file holds ----------------------------------------------------------------
check 0 "^picture.xbm: XBM, 3 x 2, 1 bit per pixel, image size 8 bytes, 8-bit values, identifier picture, hotspot 1,0$" info picture.xbm
check 0 "^other.xbm: XBM, 17 x 1, 1 bit per pixel, image size 4 bytes, 16-bit values, identifier other$" info other.xbm
have=$("${tool[@]}" info - <picture.xbm 2>&1 | tr -d '\r')
[ "$have" = "standard input: XBM, 3 x 2, 1 bit per pixel, image size 8 bytes, 8-bit values, identifier picture, hotspot 1,0" ] ||
  fail "info -: have '$have'"
"${tool[@]}" info --json picture.xbm other.xbm missing.xbm >info.json 2>/dev/null
status=$?
[ $status -eq 1 ] || fail "info --json with a missing file: have exit status $status, want 1"
tr -d '\r' <info.json >info.lf.json
"$python" - info.lf.json <<'EOF' || fail "info --json: have $(cat info.lf.json)"
import json, sys
lines = open(sys.argv[1]).read().splitlines()
assert len(lines) == 3, ("have", len(lines), "lines, want 3")
a, b, c = (json.loads(line) for line in lines)
want_a = {"file": "picture.xbm", "format": "xbm", "identifier": "picture", "width": 3, "height": 2, "bitsPerPixel": 1,
          "valueBits": 8, "imageSize": 8, "hotspot": {"x": 1, "y": 0}}
assert a == want_a, ("have", a, "want", want_a)
assert b["valueBits"] == 16 and b["hotspot"] is None and b["width"] == 17, ("have", b)
assert c["file"] == "missing.xbm" and c["code"] == -10 and c["codeName"] == "FLT_ERR_FILE_OPEN", ("have", c)
EOF

# ---- the format from the first bytes -----------------------------------------------------------
cp photo.png disguised.pbm
cp photo.png noextension
for input in disguised.pbm noextension; do
  rm -f sniffed.xbm
  if "${tool[@]}" convert "$input" sniffed.xbm 2>err.txt; then
    xbmtopbm sniffed.xbm 2>/dev/null | pnmtoplainpnm | tr -s ' \n' ' ' >have.txt
    pnmtoplainpnm picture.pbm | tr -s ' \n' ' ' >want.txt
    cmp -s have.txt want.txt || fail "$input: have other pixels than the PNG it holds"
  else
    fail "$input (a PNG): have '$(tr -d '\r' <err.txt)', want a conversion"
  fi
done

# ---- --name and --invert ------------------------------------------------------------------------
"${tool[@]}" convert --name cursor photo.png named.xbm || fail "convert --name failed"
grep -q "^#define cursor_width 3 $" named.xbm || fail "--name cursor: have $(head -1 named.xbm)"
grep -q "cursor_bits\[\]" named.xbm || fail "--name cursor: no cursor_bits array"
"${tool[@]}" convert --invert --to=pbm picture.xbm inverted.pbm || fail "convert --invert (load) failed"
"${tool[@]}" convert --invert inverted.pbm back.xbm || fail "convert --invert (save) failed"
pnminvert picture.pbm | pnmtoplainpnm | tr -s ' \n' ' ' >want.txt
pnmtoplainpnm inverted.pbm | tr -s ' \n' ' ' >have.txt
cmp -s have.txt want.txt || fail "--invert on load: have $(cat have.txt), want $(cat want.txt)"
xbmtopbm back.xbm | pnmtoplainpnm | tr -s ' \n' ' ' >have.txt
pnmtoplainpnm picture.pbm | tr -s ' \n' ' ' >want.txt
cmp -s have.txt want.txt || fail "--invert twice: have $(cat have.txt), want $(cat want.txt)"

# ---- the convert forms that scripts run file by file ------------------------------------------
# --verbose changes no success: with it and without, the bytes written, the messages and the
# status are the same. OPTIONS (in front of IN OUT)|IN|OUT.
convert rose: rose.png 2>/dev/null || convert -size 40x30 gradient: rose.png
plain_forms=(
  "|rose.png|out.xbm"
  "--to xbm|rose.png|-"
  "--dither fs|rose.png|out.xbm"
  "--dither=ordered --light stored|rose.png|out.xbm"
  "--light=STORED --dither ATKINSON|rose.png|out.xbm"
  "--threshold 33.33333|rose.png|out.xbm"
  "--to xbm --threshold=70%|rose.png|out.xbm"
  "--to=xbm --dither fs --light linear|rose.png|-"
  "--to png|picture.xbm|out.png"
  "--light stored|rose.png|out.xbm"
  "--dither fs --threshold 3|rose.png|out.xbm"
  "--dither fs --dither ordered|rose.png|out.xbm"
  "--dither fs|picture.xbm|out.pbm"
  "--light gamma --dither fs|rose.png|out.xbm"
  "--dither|rose.png|out.xbm"
)
mkdir plain parsed
for row in "${plain_forms[@]}"; do
  IFS='|' read -r options in out <<<"$row"
  for way in plain parsed; do
    verbose=()
    [ $way = parsed ] && verbose=(--verbose)
    # shellcheck disable=SC2086
    (cd $way && "${tool[@]}" convert "${verbose[@]}" $options "../$in" "$out" >stdout.bin 2>stderr.txt
      echo $? >status.txt)
  done
  for f in status.txt stderr.txt stdout.bin $([ "$out" = - ] || echo "$out"); do
    [ ! -e "plain/$f" ] && [ ! -e "parsed/$f" ] && continue
    cmp -s "plain/$f" "parsed/$f" ||
      fail "convert $options $in $out: $f differs with --verbose: $(head -c 300 "plain/$f")"
  done
  rm -f plain/* parsed/*
done

# ---- every example runs as written ----------------------------------------------------------------
# The examples name picture.xbm, other.xbm, photo.png and -odd-name.xbm, all made above. Under
# memcheck they are left out: they take the paths that the checks above took already.
if [ $light -eq 1 ]; then
  echo "command_line: examples left out under memcheck"
  [ $failures -eq 0 ] || echo "$failures failure(s)"
  exit $((failures > 0))
fi
xbmtool() { "${tool[@]}" "$@"; }
examples() {
  for verb in "" info convert show; do
    # shellcheck disable=SC2086
    "${tool[@]}" $verb --help | tr -d '\r'
  done | sed -n 's/^  \(xbmtool .*\)$/\1/p'
  # The documents' examples: lines of the README's "## xbmtool" section and of docs/xbmtool.md's
  # "## Examples" that start with "$ xbmtool ".
  { sed -n '/^## xbmtool/,/^## /p' "$source_dir/README.md"
    sed -n '/^## Examples/,/^## /p' "$source_dir/docs/xbmtool.md"; } | sed -n 's/^\$ \(xbmtool .*\)$/\1/p'
}
count=0
while IFS= read -r example; do
  [ -n "$example" ] || continue
  count=$((count + 1))
  if ! (eval "$example") >example.out 2>&1 </dev/null; then
    fail "example '$example' failed: $(tr -d '\r' <example.out | head -3)"
  fi
done < <(examples | sort -u)
[ $count -ge 10 ] || fail "have $count examples, want at least 10"
echo "command_line: $count examples ran"

[ $failures -eq 0 ] || echo "$failures failure(s)"
[ $failures -eq 0 ]
