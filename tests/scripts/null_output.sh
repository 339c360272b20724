#!/usr/bin/env bash
# Standard output, or a descriptor named as a path, that is the null device is written in place:
# nothing kept there can be seen in part, so the tool's own writers (PBM, PNG) stage nothing. The
# null device is told by its device numbers, not its name; any other device, and a file, is still
# staged in the temporary directory. The runs have a file-size limit smaller than the picture,
# which a device does not have, so a run that stages the picture in a file fails with "File too
# large", and one that writes into the device succeeds.
#   bash null_output.sh BIN_DIR SYSTEM_NAME
# Needs root for the device nodes (mknod); under CI=true a missing capability fails.
source "$(dirname "$0")/script_prelude.bash" "$@"
export LC_ALL=C.UTF-8
if [ "$system" = Windows ]; then
  echo "null_output: the null device by its numbers is Linux's"
  exit 0
fi

python3 "$scripts/random_pictures.py" 3 pic.pbm=400x200
"${tool[@]}" convert pic.pbm pic.xbm || fail "cannot make the XBM input"
mkdir dev
[ "$(stat -c %s pic.pbm)" -gt 8192 ] || fail "want a picture larger than the limit"
made=0
if [ "$(id -u)" = 0 ] && mknod dev/blackhole c 1 3 && mknod dev/zero c 1 5; then made=1; fi
[ $made -eq 1 ] || missing "device nodes (mknod): the null device under another name"

# run OUTPUT TARGET FORMAT: the conversion of pic.xbm (pic.pbm for XBM) to TARGET with its
# standard output redirected to OUTPUT and files limited to 4 KiB; prints the message and the
# exit status.
run() {
  local output=$1 target=$2 format=$3 input=pic.xbm
  [ "$format" = xbm ] && input=pic.pbm
  (
    ulimit -f 4
    "${tool[@]}" convert --to "$format" "$input" "$target" 2>&1 >"$output"
    echo "status $?"
  )
}

staged='File too large.*status 1'
# what | standard output | target | format | want (grep -E on the message and status)
cases=(
  "the null device|/dev/null|-|pbm|^status 0$"
  "the null device, PNG|/dev/null|-|png|^status 0$"
  "the null device as /dev/stdout|/dev/null|/dev/stdout|pbm|^status 0$"
  "the null device under another name|dev/blackhole|-|pbm|^status 0$"
  "the null device to the filter, which needs a file|/dev/null|-|xbm|$staged"
  "another device of the same driver|dev/zero|-|pbm|$staged"
  "a file|out.pbm|-|pbm|$staged"
  "a file as /dev/stdout|out.pbm|/dev/stdout|png|$staged"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r what output target format want <<<"$entry"
  case $output in dev/*) [ $made -eq 1 ] || continue ;; esac
  have=$(run "$output" "$target" "$format")
  grep -qE "$want" <<<"$(tr '\n' ' ' <<<"$have" | sed 's/ $//')" ||
    fail "$what: have '$have', want /$want/"
done
[ -c dev/blackhole ] || [ $made -eq 0 ] || fail "have the null device's node replaced, want it kept"
[ ! -s out.pbm ] || fail "a failed staging: have $(stat -c %s out.pbm) bytes on standard output, want none"

# The bytes that the null device would get are the picture's: the same run with standard output
# to a pipe, where it is staged as before.
"${tool[@]}" convert --to pbm pic.xbm - | cmp -s - pic.pbm ||
  fail "standard output to a pipe: have other bytes than pic.pbm"

for s in "${skipped[@]}"; do echo "null_output: skipped: $s"; done
if [ $failures -gt 0 ]; then echo "null_output: $failures failures"; exit 1; fi
echo "null_output: all checks passed"
