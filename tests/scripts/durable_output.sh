#!/usr/bin/env bash
# xbmtool convert --sync: the result and the directory entry that names it are made durable
# (fsync) before success is reported, for every format, over an old file, in a batch (each
# file), on standard output into a file and where the result is staged by name (a FUSE mount);
# without --sync nothing is synced. Told from the system calls (strace), the bytes the same
# either way. --sync is taken in front of the files, behind them and beside other options.
#   bash durable_output.sh BIN_DIR SYSTEM_NAME
# Needs strace (and root and bindfs for the FUSE row). Under CI=true a missing one fails;
# elsewhere its cases are skipped with a message. Under Wine only the bytes are checked.
set -uo pipefail
source "$(dirname "$0")/script_prelude.bash"
export LC_ALL=C.UTF-8
# LeakSanitizer cannot run under ptrace: the traced runs of a sanitized build go without it.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

python3 "$scripts/random_pictures.py" 8 pic.pbm=300x200 >/dev/null
"${tool[@]}" convert pic.pbm pic.xbm || fail "cannot make pic.xbm"
cp pic.xbm a.xbm && cp pic.xbm b.xbm && cp pic.xbm c.xbm
mkdir o tmp ref
export TMPDIR=$work/tmp

fuse=0
if [ "$system" != Windows ] && [ "$(id -u)" = 0 ] && command -v bindfs >/dev/null &&
  mkdir fuse-src fuse && bindfs -o hard_remove fuse-src fuse 2>/dev/null; then
  fuse=1
  on_exit() { umount "$work/fuse" 2>/dev/null; }
elif [ "$system" != Windows ]; then
  missing "root and bindfs: --sync where the result is staged by name"
fi
traced=0
if [ "$system" != Windows ]; then
  if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
    traced=1
  else
    missing "strace: which calls --sync makes"
  fi
fi

# what | DIR the outputs go to | the command's words, SYNC where --sync goes | the files written
# | the syncs of DIR's entries wanted with --sync
sync_cases=(
  "XBM, --sync in front|o|convert SYNC pic.pbm o/a.xbm|o/a.xbm|1"
  "PBM over an old file, --sync last|o|convert pic.xbm o/old.pbm SYNC|o/old.pbm|1"
  "PNG, beside --verbose|o|convert --verbose SYNC pic.xbm o/b.png|o/b.png|1"
  "a batch of three|o|convert SYNC --to pbm --jobs 2 -o o a.xbm b.xbm c.xbm|o/a.pbm o/b.pbm o/c.pbm|3"
  "standard output into a file|o|convert SYNC --to pbm pic.xbm - > o/std.pbm|o/std.pbm|0"
  "XBM staged by name|fuse|convert SYNC pic.pbm fuse/n.xbm|fuse/n.xbm|1"
  "PBM staged by name, over an old file|fuse|convert SYNC pic.xbm fuse/old.pbm|fuse/old.pbm|1"
)
for row in "${sync_cases[@]}"; do
  IFS='|' read -r what dir words files want_dir <<<"$row"
  [ "$dir" = fuse ] && [ $fuse -eq 0 ] && continue
  for mode in plain sync; do
    rm -rf "${dir:?}"/* && printf 'old bytes\n' > "$dir/old.pbm"
    flag=
    [ $mode = sync ] && flag=--sync
    command=$(printf '%q ' "${tool[@]}")${words/SYNC/$flag}
    if [ $traced -eq 1 ]; then
      command="strace -f -y -qq -e trace=fsync,fdatasync -o trace.txt $command"
    fi
    eval "$command" 2>err.txt || { fail "$what, $mode: $(cat err.txt)"; continue; }
    for f in $files; do
      if [ $mode = plain ]; then
        cp "$f" "ref/${f//\//_}"
      else
        cmp -s "$f" "ref/${f//\//_}" || fail "$what: have other bytes in $f with --sync"
      fi
    done
    [ $traced -eq 1 ] || continue
    calls=$(grep -cE 'f(data)?sync\(' trace.txt)
    dir_calls=$(grep -cE "f(data)?sync\([0-9]+<$(realpath "$dir")>[) ]" trace.txt)
    count=$(wc -w <<<"$files")
    if [ $mode = plain ]; then
      [ "$calls" = 0 ] || fail "$what without --sync: have $calls syncs, want none ($(xargs < trace.txt))"
    else
      [ "$dir_calls" = "$want_dir" ] && [ $((calls - dir_calls)) = "$count" ] ||
        fail "$what with --sync: have $((calls - dir_calls)) files and $dir_calls directories synced, want $count and $want_dir ($(xargs < trace.txt))"
    fi
  done
done
# A sync that comes after the success it promises is no promise: the directory's sync is the
# last of them, after the rename or link that names the result.
if [ $traced -eq 1 ]; then
  rm -rf o/* && printf 'old bytes\n' > o/old.pbm
  strace -f -y -qq -e trace=fsync,linkat,renameat,renameat2,rename -o trace.txt \
    "${tool[@]}" convert --sync pic.xbm o/old.pbm 2>err.txt || fail "order of syncs: $(cat err.txt)"
  order=$(grep -oE '^[0-9]+ +(fsync|linkat|renameat2?|rename)' trace.txt | awk '{print $2}' | xargs)
  [ "$order" = "fsync linkat renameat fsync" ] || [ "$order" = "fsync renameat fsync" ] ||
    fail "order of syncs over an old file: have '$order', want the file synced, then named, then its directory"
fi

for s in "${skipped[@]}"; do echo "durable_output: skipped: $s"; done
if [ $failures -gt 0 ]; then echo "durable_output: $failures failures"; exit 1; fi
echo "durable_output: all checks passed ($system)"
