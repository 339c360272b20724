#!/usr/bin/env bash
# How xbmtool writes its output, with the faults caused for real: a full disk (a small tmpfs,
# swept across the sizes around the kernel's 1 MiB window, the PBM writer's 64 KiB buffer and the
# end of each file), device nodes, a FIFO, a FIFO or device swapped while the result is staged,
# symbolic links, umasks and modes, ACLs and extended attributes, a cut pipe and signals in the
# middle of a conversion, SIGKILL among them; a file system without unnamed files (a FUSE mount)
# and a process without /proc/self/fd. Every run either succeeds with exactly the reference
# bytes, or exits 1 with the reason, the old file untouched and nothing new or temporary left.
#   bash output_faults.sh BIN_DIR SYSTEM_NAME
# Needs root (mount, a loop device, mknod, chown, unshare, setpriv), bindfs, setfacl and
# setfattr. Under CI=true a missing capability fails; elsewhere the cases that need it are skipped
# with a message. The Windows build runs the full-disk sweep (PNG too, through its own writer),
# devices, FIFOs, reasons and cut pipes under Wine; links, modes, attributes, file-size limits and
# signals are the POSIX side's and run natively only.
set -uo pipefail
source "$(dirname "$0")/script_prelude.bash"  # fewer cases under memcheck (light)
source "$scripts/open_files.bash"
export LC_ALL=C.UTF-8
formats=(xbm pbm png)

mnt=$work/mnt
mounted=0
fuse_mounted=0
ext4_mounted=0
on_exit() {
  [ $mounted -eq 1 ] && umount "$mnt" 2>/dev/null
  [ $ext4_mounted -eq 1 ] && umount "$work/swapfifo" 2>/dev/null
  for m in "$work/acl/fuse" "$work/acl/ro"; do mountpoint -q "$m" 2>/dev/null && umount "$m"; done
  [ $fuse_mounted -eq 1 ] && umount "$work/fuse" 2>/dev/null
}
mkdir ref tmp "$mnt"
export TMPDIR=$work/tmp  # the staged copies of standard input and output go here
if [ "$(id -u)" != 0 ]; then missing "root: mount, mknod and chown need it"; fi

# The pictures: random bits, so that PNG cannot squeeze them much. "pic" gives 540 KB of XBM text
# and 90 KB of PBM and PNG; "big" takes long enough to be interrupted.
# The SIGKILL cases stop the tool while its unnamed file holds part of the picture: PBM goes out
# in pieces of 1 MiB, so their picture holds several, also when "big" is kept small.
if [ $light -eq 1 ]; then
  python3 "$scripts/random_pictures.py" 8 pic.pbm=1200x600 big.pbm=2048x2048 kill.xbm=4096x4096
else
  python3 "$scripts/random_pictures.py" 8 pic.pbm=1200x600 big.pbm=8192x8192
fi
[ $light -eq 1 ] || ln -s big.xbm kill.xbm
"${tool[@]}" convert pic.pbm ref/out.xbm || { echo "output_faults: cannot make the reference"; exit 1; }
cp ref/out.xbm pic.xbm
for f in "${formats[@]}"; do
  [ "$f" = xbm ] || "${tool[@]}" convert pic.xbm "ref/out.$f" || fail "reference out.$f"
done
"${tool[@]}" convert big.pbm big.xbm || fail "reference big.xbm"
printf 'old bytes\n' > old.txt

# The input of a conversion to FORMAT.
source_for() { [ "$1" = xbm ] && echo pic.pbm || echo pic.xbm; }

# Files in a directory, one per line, hidden ones included.
listing() { ls -A "$1" | sort; }

# What a run left in the temporary directories: on Windows the tool takes Wine's, which other
# tests share, so only entries that outlive a second look count.
if [ "$system" = Windows ]; then
  wintemp=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null)
  [ -d "$wintemp" ] || { echo "output_faults: cannot find Wine's temporary directory"; exit 1; }
fi
temporaries() {
  if [ "$system" = Windows ]; then
    ls -A "$wintemp" | grep '^xbmtool-' | sort
  else
    ls -A tmp
  fi
}
temp_before=
mark_temporaries() { temp_before=$(temporaries); }
left_behind() {  # prints what appeared since mark_temporaries and stayed
  local new
  new=$(comm -13 <(echo "$temp_before") <(temporaries))
  if [ -n "$new" ] && [ "$system" = Windows ]; then
    sleep 2
    new=$(comm -13 <(echo "$temp_before") <(temporaries))
  fi
  echo $new
}

# ---- A full disk -----------------------------------------------------------------------------
# One run into the tmpfs with FREE bytes left for it: its outcome is checked against the rules.
# mode new: no file of that name before; over: an old file is replaced.
sweep_run() {  # format mode free
  local format=$1 mode=$2 free=$3 out=out.$1
  rm -rf "${mnt:?}"/* "$mnt"/.[!.]* 2>/dev/null
  [ "$mode" = over ] && cp old.txt "$mnt/$out"
  local avail
  avail=$(df --output=avail -B1 "$mnt" | tail -n 1)
  [ "$free" -le "$avail" ] || return 0
  head -c $((avail - free)) /dev/zero > "$mnt/filler" 2>/dev/null
  local before
  before=$(listing "$mnt")
  local input
  input=$(cd "$work" && realpath "$(source_for "$format")")
  (cd "$mnt" && "${tool[@]}" convert "$input" "$out") 2>err.txt
  local status=$?
  local what="$format $mode, $free bytes free"
  case $status in
    0)
      cmp -s "$mnt/$out" "ref/$out" || fail "$what: have other bytes in $out, want the reference"
      sweep_saved=$((sweep_saved + 1))
      ;;
    1)
      grep -q "No space left on device" err.txt || fail "$what: have message '$(cat err.txt)', want the reason"
      if [ "$mode" = over ]; then
        cmp -s "$mnt/$out" old.txt || fail "$what: have the old file changed, want it untouched"
      fi
      sweep_refused=$((sweep_refused + 1))
      ;;
    *) fail "$what: have exit status $status, want 0 or 1 ($(cat err.txt))" ;;
  esac
  local after
  after=$(listing "$mnt")
  if [ $status -eq 0 ] && [ "$mode" = new ]; then
    after=$(echo "$after" | grep -vx "$out")
  fi
  [ "$after" = "$before" ] || fail "$what: have files $(echo $after), want $(echo $before)"
}

if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=2m tmpfs "$mnt" 2>/dev/null; then
  mounted=1
  page=4096
  for format in "${formats[@]}"; do
    size=$(stat -c %s "ref/out.$format")
    # Free space is counted in pages: every edge is met from a page below and above it.
    edges=(0 65536 131072 1048576 "$size")
    [ $light -eq 1 ] && edges=(65536 "$size")
    [ "$system" = Windows ] && edges=(0 65536 "$size")
    for mode in new over; do
      sweep_saved=0
      sweep_refused=0
      for edge in "${edges[@]}"; do
        for delta in -$page 0 $page $((2 * page)); do
          free=$(( (edge + delta) / page * page ))
          [ $free -ge 0 ] && sweep_run "$format" "$mode" $free
        done
      done
      echo "full disk, $format $mode: $sweep_saved runs saved, $sweep_refused refused"
      [ $sweep_saved -gt 0 ] && [ $sweep_refused -gt 0 ] ||
        fail "$format $mode: have $sweep_saved saved and $sweep_refused refused, want both"
    done
  done
  rm -rf "${mnt:?}"/* "$mnt"/.[!.]*
else
  missing "a tmpfs (mount -t tmpfs): the full-disk sweep"
fi

# A file-size limit cuts the file at any byte, not only at page edges (natively; bash counts the
# limit in KiB): around the window edge and the end of the XBM text. The tool starts with SIGXFSZ
# at its default action (env --default-signal, also where this script's parent ignores it), so
# that it is the tool's own handling that keeps it alive.
if [ "$system" != Windows ]; then
  size=$(stat -c %s ref/out.xbm)
  limits=(63 64 65 128 $((size / 1024)))
  [ $light -eq 1 ] && limits=(64 $((size / 1024)))
  for limit in "${limits[@]}"; do
    rm -rf lim && mkdir lim
    cp old.txt lim/out.xbm
    (cd lim && ulimit -f "$limit" && env --default-signal=XFSZ "${tool[@]}" convert ../pic.pbm out.xbm) 2>err.txt
    status=$?
    [ $status -eq 1 ] || fail "file-size limit $limit KiB: have exit status $status, want 1"
    grep -q "File too large" err.txt || fail "file-size limit $limit KiB: have message '$(cat err.txt)'"
    cmp -s lim/out.xbm old.txt || fail "file-size limit $limit KiB: have the old file changed"
    [ "$(listing lim)" = out.xbm ] || fail "file-size limit $limit KiB: have files $(listing lim)"
  done
fi

# Standard output into a file that cannot take the whole picture: the staged result is copied
# out by the system's own copy where it can, and a copy that fails there reports the writing
# side's reason, the full disk or the file-size limit, and leaves no staged file behind. Standard
# output opened for appending, which the system's copy refuses, gets the picture behind what it
# held.
if [ "$system" != Windows ]; then
  if [ $mounted -eq 1 ]; then
    for format in pbm png; do
      rm -rf "${mnt:?}"/* "$mnt"/.[!.]* 2>/dev/null
      size=$(stat -c %s "ref/out.$format")
      avail=$(df --output=avail -B1 "$mnt" | tail -n 1)
      head -c $((avail - size / 8192 * 4096)) /dev/zero > "$mnt/filler" 2>/dev/null
      mark_temporaries
      "${tool[@]}" convert "$(source_for "$format")" - --to "$format" > "$mnt/std.out" 2>err.txt
      status=$?
      what="$format on standard output into a full disk"
      [ $status -eq 1 ] || fail "$what: have exit status $status, want 1"
      grep -q "cannot write: No space left on device" err.txt ||
        fail "$what: have message '$(cat err.txt)', want the reason"
      [ -z "$(left_behind)" ] || fail "$what: have $(left_behind) left behind"
    done
    rm -rf "${mnt:?}"/* "$mnt"/.[!.]*
  fi
  rm -rf lim && mkdir lim
  (ulimit -f 32 && env --default-signal=XFSZ "${tool[@]}" convert pic.xbm - --to pbm > lim/std.out) 2>err.txt
  status=$?
  [ $status -eq 1 ] || fail "standard output past a file-size limit: have exit status $status, want 1"
  grep -q "cannot write: File too large" err.txt ||
    fail "standard output past a file-size limit: have message '$(cat err.txt)'"
fi

# ---- What is not a regular file --------------------------------------------------------------
mkdir dev
if [ "$(id -u)" = 0 ] && mknod dev/null c 1 3 2>/dev/null && mknod dev/full c 1 7 2>/dev/null; then
  for format in "${formats[@]}"; do
    input=$(source_for "$format")
    "${tool[@]}" convert "$input" dev/null --to "$format" 2>err.txt ||
      fail "$format to a null device: $(cat err.txt)"
    [ -c dev/null ] || fail "$format: have the null device replaced, want it kept"
    if "${tool[@]}" convert "$input" dev/full --to "$format" 2>err.txt; then
      fail "$format to a full device: have success, want a failure"
    fi
    grep -q "^xbmtool: dev/full: .*No space left on device" err.txt ||
      fail "$format to a full device: have message '$(cat err.txt)', want its reason"
    [ -c dev/full ] || fail "$format: have the full device replaced, want it kept"
  done
  [ "$(listing dev)" = "$(printf 'full\nnull')" ] || fail "devices: have files $(listing dev)"
else
  missing "device nodes (mknod)"
fi

# A FIFO whose reader gets every byte; the picture is named after the FIFO.
mark_temporaries
for format in "${formats[@]}"; do
  rm -rf fifo && mkdir fifo
  mkfifo "fifo/pipe.$format"
  cat "fifo/pipe.$format" > "got.$format" &
  reader=$!
  "${tool[@]}" convert "$(source_for "$format")" "fifo/pipe.$format" 2>err.txt ||
    fail "$format into a FIFO: $(cat err.txt)"
  wait $reader
  "${tool[@]}" convert "$(source_for "$format")" "ref/pipe.$format"
  cmp -s "got.$format" "ref/pipe.$format" || fail "$format into a FIFO: the reader got other bytes"
  [ -p "fifo/pipe.$format" ] || fail "$format: have the FIFO replaced, want it kept"
done
[ -z "$(left_behind)" ] || fail "FIFO: have temporary files $(left_behind)"

# A FIFO or device removed while the filter's result is staged and something else made in its
# place: that is refused, not written, also where it got the old inode number (a fresh ext4,
# which gives the freed number to the next file at once): a regular file for a FIFO, the full
# device for the null device. The tool is stopped while it stages.
# what | how the target is made | what is made in its place
special_swaps=(
  "FIFO swapped for a regular file|mkfifo swapfifo/out.xbm|: > swapfifo/out.xbm"
  "null device swapped for the full device|mknod swapfifo/out.xbm c 1 3|mknod swapfifo/out.xbm c 1 7"
)
if [ "$system" != Windows ]; then
  rm -rf swapfifo && mkdir swapfifo
  if [ "$(id -u)" = 0 ] && truncate -s 16M ext4.img && mkfs.ext4 -q ext4.img 2>/dev/null &&
    mount -o loop ext4.img swapfifo 2>/dev/null; then
    ext4_mounted=1
  else
    missing "a loop-mounted ext4 (mount -o loop): an inode number taken again by another file"
  fi
  for row in "${special_swaps[@]}"; do
    IFS='|' read -r what make swap <<<"$row"
    rm -f swapfifo/out.xbm
    eval "$make" || { missing "$what: cannot make the target (mknod needs root)"; continue; }
    inode=$(stat -c %i swapfifo/out.xbm)
    mark_temporaries
    # Stopped while the staged result is short of the whole picture; a stop that came later (the
    # tool then waits for the FIFO's reader or is done) is let run out and tried again.
    stopped=0
    for attempt in 1 2 3 4 5; do
      "${tool[@]}" convert big.pbm swapfifo/out.xbm 2>err.txt &
      pid=$!
      if stop_in_unnamed $pid tmp 60 &&
        [ "$(unnamed_file_size $pid tmp)" -lt "$(stat -c %s big.xbm)" ]; then
        stopped=1
        break
      fi
      [ -p swapfifo/out.xbm ] && { cat swapfifo/out.xbm > /dev/null & }
      kill -CONT $pid 2>/dev/null
      wait $pid
    done
    [ $stopped -eq 1 ] || { fail "$what: could not stop the conversion while it staged"; continue; }
    rm swapfifo/out.xbm && eval "$swap"
    what="$what (inode $inode, now $(stat -c %i swapfifo/out.xbm))"
    kill -CONT $pid
    wait $pid
    status=$?
    [ $status -eq 1 ] && grep -q "was replaced" err.txt ||
      fail "$what: have exit status $status, '$(cat err.txt)', want the refusal"
    [ -c swapfifo/out.xbm ] || [ ! -s swapfifo/out.xbm ] || fail "$what: have the regular file written"
    [ -z "$(left_behind)" ] || fail "$what: have temporary files $(left_behind)"
  done
  [ $ext4_mounted -eq 1 ] && umount swapfifo && ext4_mounted=0
  rm -f ext4.img
fi

# /dev/stdout names a pipe through a link that names no path: the pipe is written, not replaced.
if [ "$system" != Windows ]; then
  for format in "${formats[@]}"; do
    "${tool[@]}" convert "$(source_for "$format")" /dev/stdout --to "$format" 2>err.txt | cat > "got.$format" ||
      fail "$format to /dev/stdout: $(cat err.txt)"
    rm -f ref/stdout && "${tool[@]}" convert "$(source_for "$format")" ref/stdout --to "$format"
    cmp -s "got.$format" ref/stdout || fail "$format to /dev/stdout: the pipe got other bytes"
  done
fi

# Symbolic links are followed: the file they name is replaced, or made when it is missing.
if [ "$system" != Windows ]; then
  for format in "${formats[@]}"; do
    rm -rf links && mkdir -p links/real
    cp old.txt "links/real/a.$format"
    ln -s "real/a.$format" "links/link.$format"
    ln -s "real/missing.$format" "links/dangling.$format"
    ln -s "link.$format" "links/chain.$format"
    for name in link chain dangling; do
      "${tool[@]}" convert "$(source_for "$format")" "links/$name.$format" 2>err.txt ||
        fail "$format through $name: $(cat err.txt)"
      [ -L "links/$name.$format" ] || fail "$format: have the link $name replaced, want it kept"
    done
    "${tool[@]}" convert "$(source_for "$format")" "ref/chain.$format"
    cmp -s "links/real/a.$format" "ref/chain.$format" || fail "$format: the linked file holds other bytes"
    [ -f "links/real/missing.$format" ] || fail "$format: a dangling link's file was not made"
    [ "$(listing links/real)" = "$(printf 'a.%s\nmissing.%s' "$format" "$format")" ] ||
      fail "$format links: have files $(listing links/real)"
  done
fi

# ---- Modes -----------------------------------------------------------------------------------
if [ "$system" != Windows ]; then
  rm -rf modes && mkdir modes
  for format in "${formats[@]}"; do
    for mask in 022 077 002; do
      want=$(printf '%o' $((0666 & ~0$mask)))
      (umask $mask && "${tool[@]}" convert "$(source_for "$format")" "modes/new$mask.$format")
      have=$(stat -c %a "modes/new$mask.$format")
      [ "$have" = "$want" ] || fail "$format under umask $mask: have mode $have, want $want"
    done
    # The set-user-ID, set-group-ID and sticky bits too: giving the file its owner back clears
    # the first two, which the mode then restores.
    cp old.txt "modes/kept.$format"
    owner="0:0"
    if [ "$(id -u)" = 0 ] && chown 65534:65534 "modes/kept.$format" 2>/dev/null; then
      owner="65534:65534"
    fi
    chmod 07640 "modes/kept.$format"
    (umask 077 && "${tool[@]}" convert "$(source_for "$format")" "modes/kept.$format")
    have=$(stat -c %a:%u:%g "modes/kept.$format")
    [ "$have" = "7640:$owner" ] || fail "$format replacing a 07640 file: have $have, want 7640:$owner"
  done
fi

# ---- ACLs and extended attributes ------------------------------------------------------------
# A replaced file keeps its ACL, its user.* attributes and the security.* ones that root may set
# besides its mode, on a disk, a tmpfs and a FUSE mount (staged by name there), and another
# user's own file keeps its ACL and user.* attributes when that user replaces it; an inherited
# default ACL is not given to a file that had none. Where the result cannot be given the ACL (a
# FUSE mount that refuses to set attributes), the file is refused with the ACL named and keeps
# its bytes.
attributes_kept() {  # dir what [runner: as_nobody]
  local format want have runner=${3:-}
  for format in "${formats[@]}"; do
    local what="$2, $format" target=$1/attr.$format security=(-n security.xbmtest -v kept)
    [ -n "$runner" ] && security=(-n user.second -v also)
    rm -f "$target" && $runner cp old.txt "$target"
    $runner setfacl -m u:0:rw,g:65534:r "$target" && $runner setfattr -n user.note -v kept "$target" &&
      $runner setfattr "${security[@]}" "$target" ||
      { fail "$what: cannot give the old file an ACL and attributes"; continue; }
    want=$(getfacl -cp "$target"; getfattr -d -m '^(user|security)\.' "$target" 2>/dev/null | grep -v '^#')
    $runner "${tool[@]}" convert "$(source_for "$format")" "$target" 2>err.txt || fail "$what: $(cat err.txt)"
    have=$(getfacl -cp "$target"; getfattr -d -m '^(user|security)\.' "$target" 2>/dev/null | grep -v '^#')
    [ "$have" = "$want" ] || fail "$what: have '$(echo $have)', want '$(echo $want)'"
    cmp -s "$target" old.txt && fail "$what: have the old bytes"
    rm -f "$target"
  done
}
if [ "$system" != Windows ]; then
  if [ "$(id -u)" = 0 ] && command -v setfacl >/dev/null && command -v setfattr >/dev/null &&
    command -v bindfs >/dev/null; then
    rm -rf acl && mkdir acl acl/inherits acl/src acl/fuse acl/ro
    attributes_kept acl "a disk"
    # (A temporary directory of the user's own, for memcheck.)
    mkdir acl/nobody acl/nobody-tmp && chown 65534:65534 acl/nobody acl/nobody-tmp && chmod o+x "$work" acl
    attributes_kept acl/nobody "a disk, another user's own file" \
      "env TMPDIR=$work/acl/nobody-tmp setpriv --reuid=65534 --regid=65534 --clear-groups"
    [ $mounted -eq 1 ] && attributes_kept "$mnt" "a tmpfs"
    setfacl -d -m u:65534:rwx acl/inherits && cp old.txt acl/inherits/plain.pbm && setfacl -b acl/inherits/plain.pbm
    "${tool[@]}" convert pic.xbm acl/inherits/plain.pbm 2>err.txt || fail "default ACL: $(cat err.txt)"
    [ -z "$(getfattr -m system.posix_acl_access acl/inherits/plain.pbm 2>/dev/null)" ] ||
      fail "a file without an ACL in a directory with a default one: have $(getfacl -cp acl/inherits/plain.pbm | xargs)"
    if bindfs -o hard_remove acl/src acl/fuse 2>/dev/null; then
      attributes_kept acl/fuse "a FUSE mount"
      umount acl/fuse
    else
      fail "attributes: cannot mount bindfs"
    fi
    if bindfs -o hard_remove --xattr-ro acl/src acl/ro 2>/dev/null; then
      cp old.txt acl/src/ro.pbm && setfacl -m u:65534:rw acl/src/ro.pbm
      "${tool[@]}" convert pic.xbm acl/ro/ro.pbm 2>err.txt
      status=$?
      [ $status -eq 1 ] && grep -q "acl/ro/ro.pbm: cannot keep the old file's ACL (system.posix_acl_access)" err.txt ||
        fail "ACL that cannot be given: have status $status, '$(cat err.txt)', want the ACL named"
      cmp -s acl/src/ro.pbm old.txt || fail "ACL that cannot be given: have the old file changed"
      [ "$(listing acl/src)" = ro.pbm ] || fail "ACL that cannot be given: have files $(listing acl/src | xargs)"
      umount acl/ro
    else
      fail "attributes: cannot mount bindfs --xattr-ro"
    fi
  else
    missing "root, setfacl and setfattr (acl, attr) and bindfs: ACLs and attributes kept"
  fi
fi

# ---- Failures give their reason --------------------------------------------------------------
mkdir reasons reasons/adir
reason_cases=(
  "xbm|reasons/adir|Is a directory"
  "pbm|reasons/adir|Is a directory"
  "xbm|reasons/none/out.xbm|No such file or directory"
  "pbm|reasons/none/out.pbm|No such file or directory"
)
for row in "${reason_cases[@]}"; do
  IFS='|' read -r format target reason <<<"$row"
  if "${tool[@]}" convert "$(source_for "$format")" "$target" --to "$format" 2>err.txt; then
    fail "$target: have success, want '$reason'"
  fi
  grep -q "^xbmtool: $target: .*$reason" err.txt || fail "$target: have '$(cat err.txt)', want '$reason'"
done
# Without the right to write beside the target.
if [ "$system" != Windows ] && [ "$(id -u)" = 0 ]; then
  mkdir locked && chmod 0755 locked
  chmod o+rx "$work"
  for format in "${formats[@]}"; do
    input=$work/$(source_for "$format")
    chmod o+r "$input"
    # (valgrind, when it wraps the tool, needs a temporary directory that the user may write)
    if setpriv --reuid=65534 --regid=65534 --clear-groups env TMPDIR=/tmp "${tool[@]}" convert "$input" \
        "locked/out.$format" 2>err.txt; then
      fail "locked/out.$format: have success, want Permission denied"
    fi
    grep -q "^xbmtool: locked/out.$format: .*Permission denied" err.txt ||
      fail "locked/out.$format: have '$(cat err.txt)', want Permission denied"
  done
  [ -z "$(ls -A locked)" ] || fail "locked: have files $(ls -A locked)"
fi
[ -z "$(ls -A reasons/adir)" ] || fail "a directory target: have files in it"

# ---- Interruptions ---------------------------------------------------------------------------
# A reader that stops early: the write fails with EPIPE, status 1 without a message, and the
# staged copies of standard input and output are gone.
pipe_cases=(
  "show --columns 4096 - < big.xbm | head -n 1"
  "convert big.xbm - --to pbm | head -c 1"
  "convert --from pbm --to xbm - - < big.pbm | head -c 1"
  "convert --from xbm --to pbm - - < big.xbm | head -c 1"
)
# Standard output named by a path (Windows has none): as quiet as "-".
[ "$system" != Windows ] && pipe_cases+=(
  "convert big.xbm /dev/stdout --to pbm | head -c 1"
  "convert --from pbm --to xbm big.pbm /dev/stdout | head -c 1"
)
tool_words=$(printf '%q ' "${tool[@]}")
for row in "${pipe_cases[@]}"; do
  mark_temporaries
  bash -c "set -o pipefail; $tool_words $row > /dev/null" 2>err.txt
  status=$?
  [ $status -eq 1 ] || fail "$row: have exit status $status, want 1"
  ! grep -q "xbmtool" err.txt || fail "$row: have message '$(cat err.txt)', want none"
  [ -z "$(left_behind)" ] || fail "$row: have temporary files $(left_behind)"
done

# Signals in the middle of a conversion, each at a moment when something is staged: while
# standard input is copied, while the filter writes its unnamed file beside the target, while the
# result waits in the temporary directory for a FIFO's reader. The tool must end by the signal
# and leave nothing behind.
signal_number() { kill -l "$1"; }
interrupt() {  # signal, moment
  local sig=$1 moment=$2 pid target
  rm -rf sig tmp/* tmp/.[!.]* && mkdir sig
  case $moment in
    stdin)
      mkfifo sig/feed
      env --default-signal=INT,TERM,HUP "${tool[@]}" convert --from xbm - sig/out.pbm \
        < sig/feed 2>/dev/null &
      pid=$!
      exec 7> sig/feed
      head -c 100000 big.xbm >&7
      wait_for "tmp/xbmtool-stdin*" 30 || fail "$sig $moment: standard input was never staged"
      ;;
    save)
      # The picture arrives through a FIFO and its second half is held back: the save stands
      # with its unnamed file open however fast the machine is.
      cp old.txt sig/out.xbm
      rm -f save.feed && mkfifo save.feed
      env --default-signal=INT,TERM,HUP "${tool[@]}" convert --from pbm - sig/out.xbm \
        < save.feed 2>/dev/null &
      pid=$!
      exec 7> save.feed
      head -c $(($(stat -c %s big.pbm) / 2)) big.pbm >&7
      wait_for_unnamed $pid sig 60 || fail "$sig $moment: nothing was staged"
      ;;
    fifo)
      mkfifo sig/out.xbm
      env --default-signal=INT,TERM,HUP "${tool[@]}" convert pic.pbm sig/out.xbm 2>/dev/null &
      pid=$!
      wait_for_unnamed $pid tmp 60 || fail "$sig $moment: nothing was staged"
      sleep 0.2  # the staged file is written; the tool waits for the FIFO's reader
      ;;
  esac
  kill -STOP $pid 2>/dev/null
  kill -"$sig" $pid 2>/dev/null
  kill -CONT $pid 2>/dev/null
  { wait $pid; } 2>/dev/null
  local status=$?
  [ "$moment" = stdin ] || [ "$moment" = save ] && exec 7>&-
  local want=$((128 + $(signal_number "$sig")))
  [ $status -eq $want ] || fail "$sig $moment: have exit status $status, want $want"
  [ -z "$(ls -A tmp)" ] || fail "$sig $moment: have temporary files $(ls -A tmp)"
  case $moment in
    stdin) [ -z "$(ls -A sig | grep -vx feed)" ] || fail "$sig $moment: have files $(ls -A sig)" ;;
    save)
      [ "$(listing sig)" = out.xbm ] || fail "$sig $moment: have files $(listing sig)"
      cmp -s sig/out.xbm old.txt || fail "$sig $moment: have the old file changed"
      ;;
    fifo) [ -p sig/out.xbm ] && [ "$(listing sig)" = out.xbm ] || fail "$sig $moment: have $(listing sig)" ;;
  esac
}
if [ "$system" != Windows ]; then
  signal_cases=("TERM save" "INT save" "HUP stdin" "TERM stdin" "INT fifo" "TERM fifo")
  [ $light -eq 1 ] && signal_cases=("TERM save" "HUP stdin" "INT fifo")
  for row in "${signal_cases[@]}"; do
    interrupt $row
  done
  # Started with the signals ignored (nohup, a background job without job control): they stay
  # ignored, no handler is installed for them, and the conversion ends as if none had come.
  rm -rf sig tmp/* tmp/.[!.]* && mkdir sig
  mkfifo sig/feed
  env --ignore-signal=INT,TERM,HUP "${tool[@]}" convert --from xbm - sig/out.pbm < sig/feed 2>err.txt &
  pid=$!
  exec 7> sig/feed
  head -c 100000 big.xbm >&7
  wait_for "tmp/xbmtool-stdin*" 30 || fail "ignored signals: standard input was never staged"
  if [ $light -eq 0 ]; then
    # SigCgt: the signals that have a handler; SIGHUP, SIGINT and SIGTERM are bits 0, 1 and 14.
    caught=$(sed -n 's/^SigCgt:\t*//p' /proc/$pid/status)
    [ $((0x$caught & 0x4003)) -eq 0 ] || fail "ignored signals: have handlers in SigCgt $caught, want none for HUP, INT, TERM"
  fi
  for sig in INT TERM HUP; do kill -"$sig" $pid 2>/dev/null; done
  sleep 0.2
  kill -0 $pid 2>/dev/null || fail "ignored signals: the tool ended by a signal that it was started with ignored"
  tail -c +100001 big.xbm >&7
  exec 7>&-
  wait $pid
  status=$?
  [ $status -eq 0 ] || fail "ignored signals: have exit status $status ($(cat err.txt)), want 0"
  "${tool[@]}" convert big.xbm sig/want.pbm && cmp -s sig/out.pbm sig/want.pbm ||
    fail "ignored signals: have out.pbm not whole"
  [ -z "$(ls -A tmp)" ] || fail "ignored signals: have temporary files $(ls -A tmp)"
fi

# ---- Unnamed files ---------------------------------------------------------------------------
# XBM, PBM and PNG are written into a file without a name (O_TMPFILE) beside the target, or in the
# temporary directory for standard output, that gets its name only once it is whole. Even
# SIGKILL, which no handler sees, then leaves the directory exactly as it was: the conversion is
# stopped (SIGSTOP) once the unnamed file holds bytes, looked at while it stands, and killed.
if [ "$system" != Windows ]; then
  kill_cases=("xbm new" "xbm over" "pbm new" "pbm over" "png new" "png over" "xbm stdout"
              "pbm stdout" "png stdout")
  [ $light -eq 1 ] && kill_cases=("xbm over" "pbm over" "png stdout")
  for row in "${kill_cases[@]}"; do
    read -r format mode <<<"$row"
    rm -rf kill tmp/* tmp/.[!.]* && mkdir kill
    target=kill/out.$format staging=kill
    [ "$mode" = over ] && cp old.txt "$target" && chmod 0604 "$target"
    [ "$mode" = stdout ] && target=- staging=tmp
    before=$(ls -lA --time-style=full-iso kill)
    "${tool[@]}" convert kill.xbm "$target" --to "$format" >killed.out 2>/dev/null &
    pid=$!
    what="SIGKILL, $format $mode"
    stop_in_unnamed $pid $staging 60 || fail "$what: have no unnamed file written in $staging"
    [ "$(ls -lA --time-style=full-iso kill)" = "$before" ] ||
      fail "$what: while it writes, have files $(listing kill | xargs), want them as before"
    kill -KILL $pid 2>/dev/null
    { wait $pid; } 2>/dev/null
    status=$?
    [ $status -eq 137 ] || fail "$what: have exit status $status, want 137"
    [ "$(ls -lA --time-style=full-iso kill)" = "$before" ] ||
      fail "$what: have files $(listing kill | xargs), want them as before"
    [ "$mode" != over ] || cmp -s "kill/out.$format" old.txt || fail "$what: have the old file changed"
    # (memcheck leaves its own pipes for vgdb in the temporary directory when it is killed)
    left=$(ls -A tmp | grep -v '^vgdb-pipe-')
    [ -z "$left" ] || fail "$what: have temporary files $left"
    [ ! -s killed.out ] || fail "$what: have $(stat -c %s killed.out) bytes on standard output, want none"
  done

  # Over an old file the whole result is linked beside it before its rename, under its target's
  # waiting name (.xbmtool-HASH.tmp, HASH being the FNV-1a hash of the target's name), and holds a
  # lock on itself while it waits: SIGKILL in between leaves it there, and the next run on that
  # target, and only that target, removes it with one look-up. What else stands under that name
  # stays: another user's file, a link, a FIFO, a directory, a file of ours linked elsewhere too,
  # a live run's result (locked), another target's leftover.
  # For real: a library put in front of the C library's renameat kills the tool with SIGKILL
  # at the rename of such a name, after its link, or holds it there (a live run) until a file
  # appears. (Not under the sanitizers, which want their own library first.)
  waiting_name() {  # target name: its waiting name
    python3 -c 'import sys
h = 14695981039346656037
for b in sys.argv[1].encode(): h = ((h ^ b) * 1099511628211) % 2**64
print(".xbmtool-%016x.tmp" % h)' "$1"
  }
  [ "$(waiting_name out.pbm)" = .xbmtool-b85b533d30ddc374.tmp ] || fail "leftovers: have the waiting name $(waiting_name out.pbm)"
  if [ $light -eq 0 ]; then
    cat >at_rename.c <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
int renameat(int from, const char* name, int to, const char* target)
{
    const size_t n = strlen(name);
    if (strncmp(name, ".xbmtool-", 9) == 0 && n > 4 && strcmp(name + n - 4, ".tmp") == 0) {
        const char* hold = getenv("HOLD_AT_RENAME");
        if (hold == NULL) raise(SIGKILL);
        while (access(hold, F_OK) != 0) usleep(1000);
    }
    int (*next)(int, const char*, int, const char*) =
        (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    return next(from, name, to, target);
}
C
    cc -shared -fPIC -o at_rename.so at_rename.c -ldl || fail "leftovers: cannot build the library"
    rm -rf left && mkdir left && cp old.txt left/out.pbm
    LD_PRELOAD=$work/at_rename.so "${tool[@]}" convert pic.xbm left/out.pbm 2>/dev/null
    status=$?
    [ $status -eq 137 ] || fail "leftovers: have status $status, want 137 (SIGKILL at the rename)"
    left=$(cd left && ls -A | grep '^\.xbmtool-.*\.tmp$')
    [ "$left" = "$(waiting_name out.pbm)" ] ||
      fail "leftovers: have '$left' left by the killed run, want $(waiting_name out.pbm)"
    [ -n "$left" ] && { cmp -s "left/$left" ref/out.pbm || fail "leftovers: have $left not the whole result"; }
    cmp -s left/out.pbm old.txt || fail "leftovers: have the old file changed by the killed run"
    "${tool[@]}" convert pic.xbm left/other.pbm 2>err.txt || fail "leftovers: the next run: '$(cat err.txt)'"
    [ "$(listing left | xargs)" = "$left other.pbm out.pbm" ] ||
      fail "leftovers: after a run on another target have $(listing left | xargs), want the leftover kept"
    for mode in over new; do
      LD_PRELOAD=$work/at_rename.so "${tool[@]}" convert pic.xbm left/out.pbm 2>/dev/null
      [ "$mode" = new ] && rm left/out.pbm
      "${tool[@]}" convert pic.xbm left/out.pbm 2>err.txt || fail "leftovers, $mode: the run on its target: '$(cat err.txt)'"
      [ "$(listing left | xargs)" = "other.pbm out.pbm" ] ||
        fail "leftovers, $mode: after the run on its target have $(listing left | xargs)"
      cmp -s left/out.pbm ref/out.pbm || fail "leftovers, $mode: have out.pbm not the result"
    done

    # A batch of new files lists its folder once, and clears a leftover of one of its targets
    # that the listing finds; a folder without leftovers it writes without looking names up.
    rm -rf left && mkdir left && cp old.txt left/pic.pbm && cp pic.xbm pic2.xbm
    LD_PRELOAD=$work/at_rename.so "${tool[@]}" convert pic.xbm left/pic.pbm 2>/dev/null
    rm left/pic.pbm
    "${tool[@]}" convert --to pbm --jobs 2 -o left pic.xbm pic2.xbm 2>err.txt ||
      fail "leftovers, batch: '$(cat err.txt)'"
    [ "$(listing left | xargs)" = "pic.pbm pic2.pbm" ] ||
      fail "leftovers, batch: have $(listing left | xargs), want the leftover of pic.pbm cleared"
    cmp -s left/pic.pbm ref/out.pbm || fail "leftovers, batch: have pic.pbm not the result"

    # Two runs on one target at once: the first is held after its link, its result waiting under
    # the target's name; the second waits that long and no longer, and goes by a name of its own.
    # Both end with the whole result, the one renamed last in place, and nothing left behind.
    rm -rf left && mkdir left && cp old.txt left/out.pbm
    rm -f release
    "${tool[@]}" convert big.xbm big-ref.pbm || fail "reference big-ref.pbm"
    HOLD_AT_RENAME=$work/release LD_PRELOAD=$work/at_rename.so "${tool[@]}" convert big.xbm left/out.pbm 2>first.err &
    first=$!
    wait_for "left/$(waiting_name out.pbm)" 30 || fail "concurrent runs: the first run's result never waited"
    "${tool[@]}" convert pic.xbm left/out.pbm 2>err.txt || fail "concurrent runs: the second: '$(cat err.txt)'"
    cmp -s left/out.pbm ref/out.pbm || fail "concurrent runs: have out.pbm not the second run's result"
    [ -e "left/$(waiting_name out.pbm)" ] || fail "concurrent runs: have the live run's waiting result taken"
    : > release
    wait $first || fail "concurrent runs: the first: '$(cat first.err)'"
    cmp -s left/out.pbm big-ref.pbm || fail "concurrent runs: have out.pbm not the first run's result"
    [ "$(listing left | xargs)" = out.pbm ] || fail "concurrent runs: have $(listing left | xargs) left"
    rm -f release
  fi
  # Many runs on one target at once, unheld: each ends well, with a whole result, leaving nothing.
  rm -rf left && mkdir left && cp old.txt left/out.pbm
  pids=()
  for run in $(seq 12); do
    "${tool[@]}" convert pic.xbm left/out.pbm 2>"race.$run.err" &
    pids+=($!)
  done
  for run in $(seq 12); do
    wait "${pids[$((run - 1))]}" || fail "concurrent runs, run $run: '$(cat "race.$run.err")'"
  done
  cmp -s left/out.pbm ref/out.pbm || fail "concurrent runs: have out.pbm not the whole result"
  [ "$(listing left | xargs)" = out.pbm ] || fail "concurrent runs: have $(listing left | xargs) left"
  # The same race made certain: another run's result renamed over the old file, or the old file
  # removed, just as the tool opens it to read its attributes. The file that stands there then is
  # the one replaced (its mode kept), or the target is written as a new file.
  if [ $light -eq 0 ]; then
    cat >at_open.c <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
static int done;
static void swap(int dir, const char* name, int flags)
{
    const char* target = getenv("SWAP_AT_OPEN");
    if (done || target == NULL || strcmp(name, target) != 0 || !(flags & O_NONBLOCK)) return;
    done = 1;
    const char* from = getenv("SWAP_FROM");
    if (from != NULL && *from != 0) renameat(dir, from, dir, name); else unlinkat(dir, name, 0);
}
#define WRAP(fn)                                                                 \
    int fn(int dir, const char* name, int flags, ...)                            \
    {                                                                            \
        va_list rest;                                                            \
        va_start(rest, flags);                                                   \
        mode_t mode = (flags & (O_CREAT | __O_TMPFILE)) ? va_arg(rest, mode_t) : 0; \
        va_end(rest);                                                            \
        swap(dir, name, flags);                                                  \
        int (*next)(int, const char*, int, ...) =                                \
            (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #fn);          \
        return next(dir, name, flags, mode);                                     \
    }
WRAP(openat)
WRAP(openat64)
C
    cc -shared -fPIC -o at_open.so at_open.c -ldl || fail "replaced while opened: cannot build the library"
    for row in "renamed over|swap.pbm|600" "removed||"; do
      IFS='|' read -r what from mode <<<"$row"
      rm -rf left && mkdir left && cp old.txt left/out.pbm && chmod 644 left/out.pbm
      [ -n "$from" ] && { cp old.txt "left/$from"; chmod "$mode" "left/$from"; }
      (cd left && SWAP_AT_OPEN=out.pbm SWAP_FROM=$from LD_PRELOAD=$work/at_open.so "${tool[@]}" convert ../pic.xbm out.pbm) 2>err.txt ||
        fail "replaced while opened, $what: '$(cat err.txt)'"
      cmp -s left/out.pbm ref/out.pbm || fail "replaced while opened, $what: have out.pbm not the result"
      [ "$(listing left | xargs)" = out.pbm ] || fail "replaced while opened, $what: have $(listing left | xargs) left"
      if [ -n "$mode" ]; then
        [ "$(stat -c %a left/out.pbm)" = "$mode" ] ||
          fail "replaced while opened, $what: have mode $(stat -c %a left/out.pbm), want the file's that stood there, $mode"
      fi
    done
  fi

  waiting=$(waiting_name out.pbm)
  leftover_cases=(
    "a leftover of a run that is gone|file|removed"
    "another user's file|file:chown 65534|kept"
    "a link to a file|link|kept"
    "a FIFO|fifo|kept"
    "a directory|directory|kept"
    "a file of ours linked elsewhere too|hardlink|kept"
    "a live run's result, locked|locked|kept"
  )
  for mode in new over; do
    for row in "${leftover_cases[@]}"; do
      IFS='|' read -r what kind want <<<"$row"
      rm -rf left && mkdir left
      printf 'keep me\n' > left/target.txt
      case $kind in
        file*) printf 'a whole result\n' > "left/$waiting" ;;
        link) ln -s target.txt "left/$waiting" ;;
        fifo) mkfifo "left/$waiting" ;;
        directory) mkdir "left/$waiting" ;;
        hardlink) ln left/target.txt "left/$waiting" ;;
        locked)
          printf 'a whole result\n' > "left/$waiting"
          exec {holder}<"left/$waiting"
          flock -x $holder ;;
      esac
      [ "$kind" = "file:chown 65534" ] && chown 65534 "left/$waiting"
      # another target's leftover stays beside each
      printf 'a whole result\n' > "left/$(waiting_name other.pbm)"
      [ "$mode" = over ] && cp old.txt left/out.pbm
      "${tool[@]}" convert pic.xbm left/out.pbm 2>err.txt || fail "leftovers, $what, $mode: have '$(cat err.txt)'"
      cmp -s left/out.pbm ref/out.pbm || fail "leftovers, $what, $mode: have out.pbm not the result"
      if [ "$want" = removed ]; then
        [ ! -e "left/$waiting" ] || fail "leftovers, $what, $mode: have it kept, want it removed"
      else
        [ -e "left/$waiting" ] || [ -L "left/$waiting" ] || fail "leftovers, $what, $mode: have it removed, want it kept"
      fi
      [ -e "left/$(waiting_name other.pbm)" ] || fail "leftovers, $what, $mode: have another target's leftover removed"
      [ "$(cat left/target.txt)" = "keep me" ] || fail "leftovers, $what, $mode: have the link's target changed"
      have=$(cd left && ls -A | grep -v -x -e out.pbm -e target.txt -e "$waiting" -e "$(waiting_name other.pbm)" | xargs)
      [ -z "$have" ] || fail "leftovers, $what, $mode: have $have left behind"
      if [ "$kind" = locked ]; then exec {holder}<&-; fi
    done
  done
fi

# No staging directory where unnamed files can be made: every entry that a save makes in the
# target's directory, at any moment, is seen through inotify (names made and names moved in).
# A new name is linked in as the target at once; over an old file the only other entry is the
# unnamed file's link beside it (.xbmtool-HASH.tmp), renamed over the target; a batch of XBM
# outputs makes nothing but its targets either.
if [ "$system" != Windows ]; then
  watch_entries() {  # dir command...: runs the command; watch.out: each entry made in dir meanwhile, as "file NAME" or "directory NAME"
    local dir=$1 ready=$work/watch.ready status
    shift
    rm -f "$ready"
    python3 - "$dir" "$ready" > watch.out <<'PY' &
import ctypes, os, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
IN_CREATE, IN_MOVED_TO, IN_ISDIR = 0x100, 0x80, 0x40000000
fd = libc.inotify_init1(os.O_CLOEXEC)
if fd < 0 or libc.inotify_add_watch(fd, sys.argv[1].encode(), IN_CREATE | IN_MOVED_TO) < 0:
    sys.exit("inotify: " + os.strerror(ctypes.get_errno()))
open(sys.argv[2], "w").close()
while True:
    data = os.read(fd, 65536)
    at = 0
    while at < len(data):
        _, mask, _, size = struct.unpack_from("iIII", data, at)
        name = data[at + 16:at + 16 + size].rstrip(b"\0").decode(errors="replace")
        at += 16 + size
        if name == ".watch-done":
            sys.exit(0)
        print(("directory " if mask & IN_ISDIR else "file ") + name, flush=True)
PY
    local watcher=$!
    wait_for "$ready" 30
    "$@"
    status=$?
    : > "$dir/.watch-done"
    wait $watcher || fail "the inotify watcher failed"
    rm -f "$dir/.watch-done"
    return $status
  }
  rm -rf watch && mkdir watch
  cp pic.pbm watch-b.pbm
  watch_cases=(
    "xbm new|convert pic.pbm watch/new.xbm|file new.xbm"
    "xbm over an old file|convert pic.pbm watch/old.xbm|file .xbmtool-*.tmp;file old.xbm"
    "xbm batch|convert --to xbm --jobs 2 -o watch pic.pbm watch-b.pbm|file pic.xbm;file watch-b.xbm"
  )
  cp old.txt watch/old.xbm
  for row in "${watch_cases[@]}"; do
    IFS='|' read -r what command want <<<"$row"
    read -ra words <<<"$command"
    watch_entries watch "${tool[@]}" "${words[@]}" 2>err.txt || fail "$what: $(cat err.txt)"
    have=$(sed 's/\.xbmtool-[0-9a-f-]*\.tmp$/.xbmtool-*.tmp/' watch.out | sort | paste -sd ';')
    want=$(tr ';' '\n' <<<"$want" | sort | paste -sd ';')
    [ "$have" = "$want" ] || fail "$what: have entries made '$have', want '$want'"
  done
  [ "$(listing watch | xargs)" = "new.xbm old.xbm pic.xbm watch-b.xbm" ] ||
    fail "watched saves: have files $(listing watch | xargs)"
fi

# Where the file system makes no unnamed files (FUSE here; vfat or NFS elsewhere), XBM, PBM and
# PNG are staged by name in a private directory: the same bytes, modes and owners, and the same
# clean-up on a signal. (hard_remove: an open file that is removed goes at once, as on a disk,
# rather than to a hidden name that would keep the private directory from going.)
if [ "$system" != Windows ]; then
  mkdir fuse-src fuse
  if [ "$(id -u)" = 0 ] && command -v bindfs >/dev/null && bindfs -o hard_remove fuse-src fuse 2>/dev/null; then
    fuse_mounted=1
    same_as_ref() {  # name: fuse/NAME.$format holds the reference's picture, named after NAME
      if [ "$format" = xbm ]; then
        sed "s/\bout_xbm/${1}_xbm/" ref/out.xbm | cmp -s - "fuse/$1.xbm"
      else
        cmp -s "fuse/$1.$format" "ref/out.$format"
      fi
    }
    for format in xbm pbm png; do
      rm -rf fuse/* fuse/.[!.]*
      what="$format without unnamed files"
      input=pic.xbm big_input=big.xbm
      [ "$format" = xbm ] && input=pic.pbm big_input=big.pbm
      (umask 027 && "${tool[@]}" convert "$input" "fuse/new.$format") 2>err.txt || fail "$what: $(cat err.txt)"
      same_as_ref new || fail "$what: have other bytes in new.$format"
      have=$(stat -c %a "fuse/new.$format")
      [ "$have" = 640 ] || fail "$what under umask 027: have mode $have, want 640"
      cp old.txt "fuse/kept.$format" && chmod 0604 "fuse/kept.$format" && chown 65534:65534 "fuse/kept.$format"
      "${tool[@]}" convert "$input" "fuse/kept.$format" 2>err.txt || fail "$what: $(cat err.txt)"
      same_as_ref kept || fail "$what: have other bytes in kept.$format"
      have=$(stat -c %a:%u:%g "fuse/kept.$format")
      [ "$have" = 604:65534:65534 ] || fail "$what, replacing a 0604 file: have $have, want 604:65534:65534"
      cp old.txt "fuse/out.$format"
      env --default-signal=INT,TERM,HUP "${tool[@]}" convert "$big_input" "fuse/out.$format" 2>/dev/null &
      pid=$!
      wait_for "fuse/.xbmtool-*/out.$format" 60 || fail "$what: have nothing staged by name"
      kill -TERM $pid 2>/dev/null
      { wait $pid; } 2>/dev/null
      status=$?
      [ $status -eq 143 ] || fail "$what, TERM: have exit status $status, want 143"
      cmp -s "fuse/out.$format" old.txt || fail "$what, TERM: have the old file changed"
      [ "$(listing fuse | xargs)" = "kept.$format new.$format out.$format" ] ||
        fail "$what: have files $(listing fuse | xargs)"
    done
  else
    missing "a FUSE mount (bindfs): staging by name where no unnamed file can be made"
  fi
fi

# Where /proc/self/fd cannot be reached (a chroot or a container without /proc; here a tmpfs over
# the process's own fd directory, which leaves the rest of /proc to the sanitizers), the unnamed
# file is linked in by its descriptor. Not under memcheck, which needs that directory itself.
if [ "$system" != Windows ] && [ $light -eq 0 ]; then
  # Runs a command by exec from a shell whose fd directory is covered, in a mount namespace.
  fd_hidden() { unshare -m bash -c 'mount -t tmpfs none /proc/$$/fd || exit 9; exec "$@"' _ "$@"; }
  if [ "$(id -u)" = 0 ] && fd_hidden test ! -e /proc/self/fd/0; then
    rm -rf nofd && mkdir nofd
    # XBM too: the filter's path is bound to its unnamed file, which the kernel serves without
    # opening anything by name.
    for format in xbm pbm png; do
      what="$format without /proc/self/fd"
      input=pic.xbm
      [ "$format" = xbm ] && input=pic.pbm
      cp old.txt "nofd/kept.$format" && chmod 0604 "nofd/kept.$format"
      (umask 022 && fd_hidden "${tool[@]}" convert "$input" "nofd/new.$format") 2>err.txt ||
        fail "$what: $(cat err.txt)"
      fd_hidden "${tool[@]}" convert "$input" "nofd/kept.$format" 2>err.txt || fail "$what: $(cat err.txt)"
      for name in new kept; do
        if [ "$format" = xbm ]; then
          sed "s/\bout_xbm/${name}_xbm/" ref/out.xbm | cmp -s - "nofd/$name.xbm" ||
            fail "$what: have other bytes in $name.xbm"
        else
          cmp -s "nofd/$name.$format" "ref/out.$format" || fail "$what: have other bytes in $name.$format"
        fi
      done
      have=$(stat -c %a "nofd/new.$format"):$(stat -c %a "nofd/kept.$format")
      [ "$have" = 644:604 ] || fail "$what: have modes $have, want 644:604 (new:kept)"
    done
    [ "$(listing nofd | xargs)" = "kept.pbm kept.png kept.xbm new.pbm new.png new.xbm" ] ||
      fail "without /proc/self/fd: have files $(listing nofd | xargs)"
  else
    missing "a mount namespace (unshare -m) to cover /proc/self/fd"
  fi
fi

for s in "${skipped[@]}"; do echo "output_faults: skipped: $s"; done
if [ $failures -gt 0 ]; then echo "output_faults: $failures failures"; exit 1; fi
echo "output_faults: all checks passed ($system)"
