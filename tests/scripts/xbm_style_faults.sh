#!/usr/bin/env bash
# The rewrite of a save into another layout (--style x11, or a hotspot in the host layout), with
# faults caused for real: a full disk (a small tmpfs, swept across the sizes around the filter's
# text, which is staged first, and the rewritten output behind it), devices and a FIFO, standard
# output into a pipe, a file system without unnamed files (a FUSE mount), and signals while the
# filter's text is written and while it is rewritten. Every run either succeeds with exactly the
# reference bytes, or exits 1 (or by the signal) with the reason, the old file untouched and
# nothing new or temporary left.
#
#   bash xbm_style_faults.sh BIN_DIR SYSTEM_NAME
# Needs root (mount, mknod) and bindfs; under CI=true a missing capability fails. Signals and the
# FUSE mount are the POSIX side's and run natively only.
set -uo pipefail
source "$(dirname "$0")/script_prelude.bash"
source "$scripts/open_files.bash"
export LC_ALL=C.UTF-8

mnt=$work/mnt
mounted=0
fuse_mounted=0
on_exit() {
  [ $mounted -eq 1 ] && umount "$mnt" 2>/dev/null
  [ $fuse_mounted -eq 1 ] && umount "$work/fuse" 2>/dev/null
}
mkdir ref tmp "$mnt"
export TMPDIR=$work/tmp
[ "$(id -u)" = 0 ] || missing "root: mount and mknod need it"

# "pic" gives 630 KB of the filter's text and 540 KB of X11's; "big" takes long enough to be
# interrupted, in the filter's save and in the rewrite.
if [ $light -eq 1 ]; then
  python3 "$scripts/random_pictures.py" 27 pic.pbm=1200x600 big.pbm=2048x2048
else
  python3 "$scripts/random_pictures.py" 27 pic.pbm=1200x600 big.pbm=8192x4096
fi
# The runs: a style and its options, each with its reference, written where nothing can fail.
runs=("--style x11" "--hotspot 5,7")
reference() { echo "ref/$(tr -d ' ,-' <<<"$1").xbm"; }
for run in "${runs[@]}"; do
  # shellcheck disable=SC2086
  (cd ref && "${tool[@]}" convert $run ../pic.pbm out.xbm && mv out.xbm "../$(reference "$run")") ||
    { echo "xbm_style_faults: cannot make the reference of $run"; exit 1; }
done
printf 'old bytes\n' >old.txt
listing() { ls -A "$1" | sort; }

# ---- a full disk ------------------------------------------------------------------------------
sweep_run() {  # run mode free
  local run=$1 mode=$2 free=$3 avail before after status
  rm -rf "${mnt:?}"/* "$mnt"/.[!.]* 2>/dev/null
  [ "$mode" = over ] && cp old.txt "$mnt/out.xbm"
  avail=$(df --output=avail -B1 "$mnt" | tail -n 1)
  [ "$free" -le "$avail" ] || return 0
  head -c $((avail - free)) /dev/zero >"$mnt/filler" 2>/dev/null
  before=$(listing "$mnt")
  # shellcheck disable=SC2086
  (cd "$mnt" && "${tool[@]}" convert $run "$work/pic.pbm" out.xbm) 2>err.txt
  status=$?
  local what="$run $mode, $free bytes free"
  case $status in
    0)
      cmp -s "$mnt/out.xbm" "$(reference "$run")" || fail "$what: have other bytes, want the reference"
      saved=$((saved + 1))
      ;;
    1)
      grep -q "No space left on device" err.txt || fail "$what: have message '$(cat err.txt)'"
      [ "$mode" = new ] || cmp -s "$mnt/out.xbm" old.txt || fail "$what: have the old file changed"
      refused=$((refused + 1))
      ;;
    *) fail "$what: have exit status $status, want 0 or 1 ($(cat err.txt))" ;;
  esac
  after=$(listing "$mnt")
  [ $status -eq 0 ] && [ "$mode" = new ] && after=$(grep -vx out.xbm <<<"$after")
  [ "$after" = "$before" ] || fail "$what: have files $(echo $after), want $(echo $before)"
}
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=4m tmpfs "$mnt" 2>/dev/null; then
  mounted=1
  page=4096
  (cd ref && "${tool[@]}" convert ../pic.pbm text.xbm)
  text=$(stat -c %s ref/text.xbm)  # the filter's text, staged before the output is written
  for run in "${runs[@]}"; do
    size=$(stat -c %s "$(reference "$run")")
    edges=(0 65536 "$text" $((text + 65536)) $((text + size)))
    [ $light -eq 1 ] && edges=("$text" $((text + size)))
    [ "$system" = Windows ] && edges=(65536 "$text" $((text + size)))
    for mode in new over; do
      saved=0 refused=0
      for edge in "${edges[@]}"; do
        for delta in -$page 0 $page $((2 * page)); do
          free=$(((edge + delta) / page * page))
          [ $free -ge 0 ] && sweep_run "$run" $mode $free
        done
      done
      echo "full disk, $run $mode: $saved runs saved, $refused refused"
      [ $saved -gt 0 ] && [ $refused -gt 0 ] || fail "$run $mode: have $saved saved and $refused refused, want both"
    done
  done
  rm -rf "${mnt:?}"/* "$mnt"/.[!.]*
else
  missing "a tmpfs (mount -t tmpfs): the full-disk sweep"
fi

# ---- devices, a FIFO, standard output ---------------------------------------------------------
mkdir dev
if [ "$(id -u)" = 0 ] && mknod dev/null c 1 3 2>/dev/null && mknod dev/full c 1 7 2>/dev/null; then
  "${tool[@]}" convert --style x11 pic.pbm dev/null --to xbm 2>err.txt || fail "x11 to a null device: $(cat err.txt)"
  "${tool[@]}" convert --style x11 pic.pbm dev/full --to xbm 2>err.txt && fail "x11 to a full device: have success"
  grep -q "^xbmtool: dev/full: cannot write: No space left on device" err.txt ||
    fail "x11 to a full device: have message '$(cat err.txt)'"
  [ -c dev/null ] && [ -c dev/full ] && [ "$(listing dev | xargs)" = "full null" ] ||
    fail "devices: have $(listing dev | xargs)"
else
  missing "device nodes (mknod)"
fi
mkdir fifo
mkfifo fifo/out.xbm
cat fifo/out.xbm >got.xbm &
reader=$!
"${tool[@]}" convert --style x11 pic.pbm fifo/out.xbm 2>err.txt || fail "x11 into a FIFO: $(cat err.txt)"
wait $reader
cmp -s got.xbm "$(reference "--style x11")" || fail "x11 into a FIFO: the reader got other bytes"
[ -p fifo/out.xbm ] || fail "x11: have the FIFO replaced"
"${tool[@]}" convert --style x11 --to xbm pic.pbm - 2>err.txt | cat >got.xbm
sed 's/\bout_/pic_/' "$(reference "--style x11")" | cmp -s - got.xbm || fail "x11 to standard output: other bytes"
# (Under Wine the tool stages in Wine's own temporary directory, which output_faults.sh watches.)
[ "$system" = Windows ] || [ -z "$(ls -A tmp)" ] || fail "have temporary files $(ls -A tmp | xargs)"

# ---- signals, and a file system without unnamed files -----------------------------------------
# TERM while the filter writes its text and while the text is rewritten: the tool ends by the
# signal and leaves the old file and nothing else.
interrupt() {  # dir moment: save (the filter's text grows) or rewrite (the output grows)
  local dir=$1 moment=$2 pid status size
  cp old.txt "$dir/out.xbm"
  env --default-signal=TERM "${tool[@]}" convert --style x11 big.pbm "$dir/out.xbm" 2>/dev/null &
  pid=$!
  # On the FUSE mount both are named files in private directories: out (the filter's, named
  # after the picture) and out.xbm (the output's).
  local deadline=$((SECONDS + 60)) staged=out
  [ "$moment" = rewrite ] && staged=out.xbm
  until size=$(stat -c %s "$dir"/.xbmtool-*/"$staged" 2>/dev/null) && [ "$size" -gt 0 ]; do
    [ $SECONDS -le $deadline ] && kill -0 $pid 2>/dev/null || { fail "TERM in the $moment: nothing staged"; break; }
  done
  kill -TERM $pid 2>/dev/null
  { wait $pid; } 2>/dev/null
  status=$?
  [ $status -eq 143 ] || fail "TERM in the $moment: have exit status $status, want 143"
  cmp -s "$dir/out.xbm" old.txt || fail "TERM in the $moment: have the old file changed"
  [ "$(listing "$dir")" = out.xbm ] || fail "TERM in the $moment: have $(listing "$dir" | xargs)"
}
if [ "$system" != Windows ]; then
  mkdir fuse-src fuse
  if [ "$(id -u)" = 0 ] && command -v bindfs >/dev/null && bindfs -o hard_remove fuse-src fuse 2>/dev/null; then
    fuse_mounted=1
    for run in "${runs[@]}"; do
      for mode in new over; do
        rm -rf fuse/* fuse/.[!.]*
        [ $mode = over ] && cp old.txt fuse/out.xbm
        # shellcheck disable=SC2086
        "${tool[@]}" convert $run pic.pbm fuse/out.xbm 2>err.txt || fail "$run $mode without unnamed files: $(cat err.txt)"
        cmp -s fuse/out.xbm "$(reference "$run")" || fail "$run $mode without unnamed files: other bytes"
        [ "$(listing fuse)" = out.xbm ] || fail "$run $mode without unnamed files: have $(listing fuse | xargs)"
      done
    done
    # A batch keeps one staging directory for its outputs; the filter's texts stage beside it.
    rm -rf fuse/* fuse/.[!.]*
    cp pic.pbm out.pbm && cp pic.pbm a.pbm && cp pic.pbm b.pbm
    "${tool[@]}" convert --style x11 --to xbm -o fuse out.pbm a.pbm b.pbm 2>err.txt || fail "x11 batch: $(cat err.txt)"
    cmp -s fuse/out.xbm "$(reference "--style x11")" || fail "x11 batch without unnamed files: other bytes"
    [ "$(listing fuse | xargs)" = "a.xbm b.xbm out.xbm" ] || fail "x11 batch: have $(listing fuse | xargs)"
    # As many conversions at once as a batch runs, each with two files and a directory staged by
    # name: the interrupt handler's table holds them all.
    if [ $light -eq 0 ]; then
      rm -rf fuse/* fuse/.[!.]* many && mkdir many
      python3 "$scripts/random_pictures.py" 1 $(for i in $(seq 160); do echo "many/p$i.pbm=200x200"; done)
      "${tool[@]}" convert --style x11 --to xbm --jobs 64 -o fuse many/*.pbm 2>err.txt ||
        fail "x11 batch of 64 at once without unnamed files: $(sort err.txt | head -3)"
      [ "$(ls -A fuse | grep -c '^p[0-9]*\.xbm$')" -eq 160 ] && [ "$(ls -A fuse | wc -l)" -eq 160 ] ||
        fail "x11 batch of 64 at once: have $(ls -A fuse | wc -l) files"
    fi
    rm -rf fuse/* fuse/.[!.]*
    interrupt fuse save
    interrupt fuse rewrite
  else
    missing "a FUSE mount (bindfs): staging by name where no unnamed file can be made"
  fi
  # With unnamed files nothing has a name before the output is whole.
  mkdir sig
  cp old.txt sig/out.xbm
  env --default-signal=TERM "${tool[@]}" convert --style x11 big.pbm sig/out.xbm 2>/dev/null &
  pid=$!
  stop_in_unnamed $pid sig 60 || fail "TERM: nothing was staged"
  kill -TERM $pid 2>/dev/null
  kill -CONT $pid 2>/dev/null
  { wait $pid; } 2>/dev/null
  status=$?
  [ $status -eq 143 ] || fail "TERM with unnamed files: have exit status $status, want 143"
  cmp -s sig/out.xbm old.txt && [ "$(listing sig)" = out.xbm ] || fail "TERM with unnamed files: have $(listing sig | xargs)"
fi

[ ${#skipped[@]} -eq 0 ] || echo "xbm_style_faults: skipped: ${skipped[*]}"
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "xbm style faults: all checks passed"
