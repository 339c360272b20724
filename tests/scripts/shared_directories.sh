#!/usr/bin/env bash
# xbmtool as root in directories that others can write, and at the limits, each case caused for
# real: another user (setpriv to nobody) swaps the staging directory or the target's directory
# for a link while the conversion is held (a slow FIFO input, or SIGSTOP); descriptors named as
# paths (/dev/stdout appended to, a shared offset, an unlinked file, /dev/fd/N, a process
# substitution); a file-size limit (ulimit -f) and an address-space limit (ulimit -v, with
# --jobs); an interlaced PNG beyond what is held; file names that are no UTF-8, in and out; outputs
# that are one file through a link or a case-folding directory; inputs that would wait forever (an
# idle FIFO, /dev/zero on standard input). Each must leave nothing staged, no file outside the
# named target changed, and end one conversion only.
#   bash shared_directories.sh BIN_DIR SYSTEM_NAME
# Needs root (setpriv, chown, mount). Under CI=true a missing capability fails; elsewhere the cases
# that need it are skipped with a message. Under Wine only the names that Windows can hold run.
set -uo pipefail
source "$(dirname "$0")/script_prelude.bash"
source "$scripts/open_files.bash"
export LC_ALL=C.UTF-8
xt() { "${tool[@]}" "$@"; }
# Under memcheck (light) an address-space limit is memcheck's own: fewer cases.
# AddressSanitizer reserves terabytes of address space: no address-space limit under it either.
[ $sanitizer -eq 1 ] && light=1

mounted=0
on_exit() {
  exec 7>&- 2>/dev/null
  [ $mounted -eq 1 ] && umount "$work/fold" 2>/dev/null
  mountpoint -q "$work/tmp" 2>/dev/null && umount "$work/tmp"
  mountpoint -q "$work/sw" 2>/dev/null && umount "$work/sw"
  mountpoint -q "$work/shrink" 2>/dev/null && umount "$work/shrink"
}
mkdir ref tmp
export TMPDIR=$work/tmp
root=0
[ "$(id -u)" = 0 ] && root=1
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
listing() { ls -A "$1" | sort | xargs; }
nothing_staged() {  # what: fails when the temporary directory holds anything
  local left
  left=$(ls -A tmp | grep -v '^vgdb-pipe-' | xargs)
  [ -z "$left" ] || fail "$1: have $left in the temporary directory, want nothing"
  rm -rf tmp/* tmp/.[!.]* 2>/dev/null
}

if [ $light -eq 1 ]; then sizes=(2048x2048 2048x2048); else sizes=(4096x4096 8192x8192); fi
python3 "$scripts/random_pictures.py" 16 pic.pbm=1200x600 "big.pbm=${sizes[0]}" "huge.pbm=${sizes[1]}"
# White interlaced (Adam7) PNGs, 1-bit grey, of the sizes given.
python3 - <<'PY'
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def interlaced(name, w, h):
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    z = zlib.compressobj(9)
    data = b""
    for x0, y0, dx, dy in passes:
        cols = (w - x0 + dx - 1) // dx if w > x0 else 0
        rows = (h - y0 + dy - 1) // dy if h > y0 else 0
        if cols == 0 or rows == 0:
            continue
        row = b"\0" + b"\xff" * ((cols + 7) // 8)
        for _ in range(rows):
            data += z.compress(row)
    data += z.flush()
    with open(name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 1, 0, 0, 0, 1)) +
                chunk(b"IDAT", data) + chunk(b"IEND", b""))
interlaced("huge.png", 20000, 20000)
interlaced("large.png", 16000, 16000)
PY
xt convert pic.pbm ref/out.xbm || { echo "shared_directories: cannot make the reference"; exit 1; }
cp ref/out.xbm pic.xbm
xt convert pic.xbm ref/out.pbm || fail "reference out.pbm"
xt convert pic.xbm ref/out.png || fail "reference out.png"
xt convert big.pbm big.xbm || fail "reference big.xbm"
mkdir ref/big && xt convert big.pbm ref/big/out.xbm || fail "reference big/out.xbm"
xt convert big.xbm ref/big.pbm || fail "reference big.pbm"
xt convert huge.pbm huge.xbm && xt convert huge.xbm ref/huge.png || fail "reference huge.png"
xt convert pic.pbm ref/stdout --to xbm || fail "reference stdout"

if [ "$system" != Windows ]; then

# ---- Swaps by another user while the conversion is held --------------------------------------
# The target dir/out.FORMAT belongs to nobody (mode 0666) in directories that nobody may write.
# While xbmtool is held, nobody either moves the private staging directory away and puts a link
# in its place, or renames the target's directory and puts a link in its place; the link leads to
# a directory of nobody's whose out.FORMAT is a link to a file only root may touch. That file must
# keep its bytes, owner and mode; the result lands where the target was found; nothing staged
# stays behind. A staging directory exists only where the file system makes no unnamed files:
# those cases run on a FUSE mount (bindfs), as on vfat or NFS; the tool's own writer (PNG) gives
# the staged file its owner and mode there after the swap.
swap_cases=(
  "xbm|staging|fuse|a slow FIFO input"
  "png|staging|fuse|SIGSTOP"
  "png|directory|fuse|SIGSTOP"
  "xbm|directory|plain|a slow FIFO input"
  "png|directory|plain|SIGSTOP"
)
swap_run() {  # format swap where
  local format=$1 swap=$2 where=$3 pid status what="$1, $2 swapped for a link, $3"
  mountpoint -q sw && umount sw
  rm -rf sw sw-src && mkdir sw
  if [ "$where" = fuse ]; then
    mkdir sw-src && bindfs -o hard_remove sw-src sw || { fail "$what: cannot mount bindfs"; return; }
  fi
  mkdir -p sw/shared/dir sw/evil sw/secret
  chmod 0777 sw/shared sw/shared/dir && chmod 0755 sw sw/evil && chmod o+x "$work"
  printf 'root only\n' > sw/secret/file && chmod 0600 sw/secret/file
  ln -s "$work/sw/secret/file" "sw/evil/out.$format"
  chown -h 65534:65534 sw/evil "sw/evil/out.$format"
  printf 'old bytes\n' > "sw/shared/dir/out.$format"
  chown 65534:65534 "sw/shared/dir/out.$format" && chmod 0666 "sw/shared/dir/out.$format"
  if [ "$format" = xbm ]; then
    rm -f feed.pbm && mkfifo feed.pbm
    "${tool[@]}" convert feed.pbm "sw/shared/dir/out.xbm" 2>err.txt &
    pid=$!
    exec 7> feed.pbm
    # More than the reader's buffer of 256 KiB takes at once, less than the picture.
    head -c 600000 big.pbm >&7
    if [ "$where" = fuse ]; then
      wait_for "sw/shared/dir/.xbmtool-*/out.xbm" 30 || fail "$what: nothing was staged"
    else
      wait_for_unnamed $pid sw/shared/dir 30 || fail "$what: have no unnamed file"
      ! compgen -G "sw/shared/dir/.xbmtool-*" >/dev/null ||
        fail "$what: have $(echo sw/shared/dir/.xbmtool-*) staged by name where unnamed files can be made"
    fi
  elif [ "$where" = fuse ]; then
    # PNG, whose compression gives time to stop it while its staged file fills.
    "${tool[@]}" convert huge.xbm "sw/shared/dir/out.$format" 2>err.txt &
    pid=$!
    stop_in_staged $pid "sw/shared/dir/.xbmtool-*/out.$format" 30 ||
      fail "$what: could not stop the conversion while it wrote"
  else
    "${tool[@]}" convert huge.xbm "sw/shared/dir/out.$format" 2>err.txt &
    pid=$!
    stop_in_unnamed $pid sw/shared/dir 30 || fail "$what: could not stop the conversion while it wrote"
  fi
  if [ "$swap" = staging ]; then
    as_nobody sh -c 'cd sw/shared/dir && d=$(echo .xbmtool-*) && mv "$d" moved && ln -s "$1" "$d"' _ "$work/sw/evil"
  else
    as_nobody sh -c 'mv sw/shared/dir sw/shared/dir.old && ln -s "$1" sw/shared/dir' _ "$work/sw/evil"
  fi || fail "$what: nobody could not make the swap"
  if [ "$format" = xbm ]; then
    tail -c +600001 big.pbm >&7
    exec 7>&-
  else
    kill -CONT $pid
  fi
  wait $pid
  status=$?
  local found=sw/shared/dir/out.$format
  [ "$swap" = directory ] && found=sw/shared/dir.old/out.$format
  [ $status -eq 0 ] || fail "$what: have exit status $status, want 0 ($(cat err.txt))"
  [ "$(cat sw/secret/file)" = "root only" ] || fail "$what: have the root-only file written"
  [ "$(stat -c %u:%g:%a sw/secret/file)" = 0:0:600 ] ||
    fail "$what: have the root-only file $(stat -c %u:%g:%a sw/secret/file), want 0:0:600"
  [ -L "sw/evil/out.$format" ] && [ "$(listing sw/evil)" = "out.$format" ] ||
    fail "$what: have $(listing sw/evil) in nobody's directory, want its link alone"
  local want=ref/big/out.xbm
  [ "$format" = png ] && want=ref/huge.png
  cmp -s "$found" "$want" || fail "$what: have other bytes in $found, want the result"
  [ "$(stat -c %u:%a "$found" 2>/dev/null)" = 65534:666 ] ||
    fail "$what: have $found $(stat -c %u:%a "$found" 2>/dev/null), want the old file's 65534:666"
  local stray
  stray=$(find sw/shared -type f ! -path "$found" | xargs)
  [ -z "$stray" ] || fail "$what: have files $stray left behind"
  nothing_staged "$what"
}
if [ $root -eq 1 ]; then
  for row in "${swap_cases[@]}"; do
    IFS='|' read -r format swap where _ <<<"$row"
    if [ "$where" = fuse ] && ! command -v bindfs >/dev/null; then
      missing "bindfs: $format, $swap swapped, on a file system without unnamed files"
      continue
    fi
    swap_run "$format" "$swap" "$where"
  done
else
  missing "root: another user's swaps need setpriv and chown"
fi

# ---- Descriptors named as paths --------------------------------------------------------------
# Written through the descriptor: at its position, appending where it appends, nothing renamed
# over the file it names. Each row makes got and want.
descriptor_cases=(
  "/dev/stdout appended to, PBM|printf 'earlier\n' > got; xt convert pic.xbm /dev/stdout --to pbm >> got; { printf 'earlier\n'; cat ref/out.pbm; } > want"
  "standard output (-) appended to, PBM|printf 'earlier\n' > got; xt convert pic.xbm - --to pbm >> got; { printf 'earlier\n'; cat ref/out.pbm; } > want"
  "/dev/stdout appended to, XBM|printf 'earlier\n' > got; xt convert pic.pbm /dev/stdout --to xbm >> got; { printf 'earlier\n'; cat ref/stdout; } > want"
  "/dev/stdout at a shared offset|{ echo a; xt convert pic.xbm /dev/stdout --to pbm; echo b; } > got; { echo a; cat ref/out.pbm; echo b; } > want"
  "/dev/fd/5 appended to|printf 'x' > got; exec 5>> got; xt convert pic.xbm /dev/fd/5 --to pbm; exec 5>&-; { printf 'x'; cat ref/out.pbm; } > want"
  "/proc/self/fd/1 of a file|xt convert pic.xbm /proc/self/fd/1 --to pbm > got; cp ref/out.pbm want"
  "an unlinked standard output|exec 9> gone; rm gone; xt convert pic.xbm /dev/stdout --to pbm >&9; cat /proc/\$\$/fd/9 > got; exec 9>&-; cp ref/out.pbm want"
  "a process substitution|xt convert pic.xbm >(cat > got) --to pbm; wait \$!; cp ref/out.pbm want"
)
for row in "${descriptor_cases[@]}"; do
  what=${row%%|*}
  rm -rf desc && mkdir desc && cd desc || exit 1
  ln -s ../pic.xbm ../pic.pbm ../ref .
  eval "${row#*|}" 2>../err.txt
  cmp -s got want || fail "$what: have $(stat -c %s got 2>/dev/null) bytes ($(head -c 12 got | od -An -c | xargs)), want $(stat -c %s want) ($(cat ../err.txt))"
  [ "$(listing .)" = "got pic.pbm pic.xbm ref want" ] || fail "$what: have files $(listing .)"
  cd "$work" || exit 1
  nothing_staged "$what"
done

# ---- Limits end one conversion -----------------------------------------------------------------
# A file-size limit (no trap: the tool itself must not die of SIGXFSZ) fails the conversion with
# "File too large", leaves the old file and nothing else; in a batch the other files go on.
limit_cases=(
  "XBM saved|convert big.pbm lim/out.xbm"
  "PBM written|convert big.xbm lim/out.pbm"
  "standard input staged|convert --from xbm - lim/out.pbm < big.xbm"
)
for row in "${limit_cases[@]}"; do
  IFS='|' read -r what command <<<"$row"
  rm -rf lim && mkdir lim
  printf 'old bytes\n' > lim/out.xbm && printf 'old bytes\n' > lim/out.pbm
  (ulimit -f 200 && eval xt "$command") 2>err.txt
  status=$?
  [ $status -eq 1 ] || fail "ulimit -f, $what: have exit status $status, want 1"
  grep -q "File too large" err.txt || fail "ulimit -f, $what: have message '$(cat err.txt)'"
  [ "$(listing lim)" = "out.pbm out.xbm" ] || fail "ulimit -f, $what: have files $(listing lim)"
  [ "$(cat lim/out.xbm lim/out.pbm)" = "old bytes"$'\n'"old bytes" ] || fail "ulimit -f, $what: have the old file changed"
  nothing_staged "ulimit -f, $what"
done
rm -rf batch in && mkdir batch in
for i in $(seq 1 40); do cp pic.pbm "in/small$i.pbm"; done
cp big.pbm in/big1.pbm && cp big.pbm in/big2.pbm
(ulimit -f 1024 && xt convert --to xbm --jobs 4 -o batch in/*.pbm) 2>err.txt
status=$?
[ $status -eq 1 ] || fail "ulimit -f, batch: have exit status $status, want 1"
[ "$(grep -c 'File too large' err.txt)" = 2 ] || fail "ulimit -f, batch: have messages '$(cat err.txt)', want two"
for i in $(seq 1 40); do
  sed "s/\\bout_xbm/small${i}_xbm/" ref/out.xbm | cmp -s - "batch/small$i.xbm" || fail "ulimit -f, batch: small$i.xbm not converted whole"
done
[ "$(ls -A batch | wc -l)" = 40 ] || fail "ulimit -f, batch: have $(ls -A batch | grep -v small | xargs) besides the small ones"
nothing_staged "ulimit -f, batch"

# An address-space limit with --jobs 8: threads that cannot be made, memory that cannot be had.
# Never an abort: each file converted whole or reported, nothing staged.
if [ $light -eq 0 ]; then
  rm -rf icons && mkdir icons
  for i in $(seq 1 60); do cp pic.xbm "icons/i$i.xbm"; done
  for limit in 24000 32000 40000 48000 64000; do
    rm -rf vout && mkdir vout
    (ulimit -s 8192 && ulimit -v $limit && xt convert --to pbm --jobs 8 -o vout icons/*.xbm) 2>err.txt
    status=$?
    what="ulimit -v $limit with --jobs 8"
    [ $status -le 1 ] || fail "$what: have exit status $status, want 0 or 1 ($(head -c 300 err.txt))"
    [ $status -eq 0 ] || grep -qE "out of memory|Cannot allocate memory" err.txt || fail "$what: have '$(head -c 300 err.txt)', want out of memory"
    ! grep -q terminate err.txt || fail "$what: have '$(head -c 300 err.txt)'"
    for i in $(seq 1 60); do
      if [ -e "vout/i$i.pbm" ]; then
        cmp -s "vout/i$i.pbm" ref/out.pbm || fail "$what: i$i.pbm is not whole"
      else
        grep -q "icons/i$i.xbm:" err.txt || fail "$what: i$i.pbm neither made nor reported"
      fi
    done
    [ -z "$(ls -A vout | grep -v '^i[0-9]*\.pbm$')" ] || fail "$what: have $(ls -A vout | grep -v '^i[0-9]*\.pbm$' | xargs)"
    nothing_staged "$what"
  done
else
  echo "shared_directories: under memcheck or AddressSanitizer the address space is theirs: no ulimit -v"
fi

# A batch shrinks to its limits: workers that fail for memory or descriptors hand their file back
# and stop, and the ones left convert it, down to one; so a batch converts under --jobs 15 what it
# converts under --jobs 1. In a plain directory and on FUSE (bindfs, without hard_remove), where
# every file is staged by name in a private directory and a descriptor left open would keep the
# staged file as .fuse_hidden* and its directory from going.
if [ "$system" != Windows ]; then
  rm -rf icons && mkdir icons
  for i in $(seq 1 40); do cp pic.xbm "icons/i$i.xbm"; done
  # (Not under memcheck or the sanitizers: their own checks need descriptors and address space.)
  shrink_cases=()
  [ $light -eq 0 ] && shrink_cases+=("ulimit -n 10|40" "ulimit -v 100000|30")
  fuse=0
  if [ $root -eq 1 ] && command -v bindfs >/dev/null; then
    rm -rf shrink-src shrink && mkdir shrink-src shrink && bindfs shrink-src shrink && fuse=1
  elif [ "${CI:-}" = true ]; then
    fail "batch limits: have no bindfs mount (root and bindfs): required under CI=true"
  else
    echo "shared_directories: no bindfs (root and bindfs): the batch limits on FUSE left out"
  fi
  for row in "${shrink_cases[@]}"; do
    IFS='|' read -r limit count <<<"$row"
    inputs=()
    for i in $(seq 1 "$count"); do inputs+=("icons/i$i.xbm"); done
    places=(plain)
    [ $fuse -eq 1 ] && places+=(shrink/out)
    for place in "${places[@]}"; do
      for jobs in 1 15; do
        what="$limit, $count icons at --jobs $jobs into $place"
        rm -rf "$place" && mkdir "$place"
        (eval "$limit" && xt convert --to pbm --jobs $jobs -o "$place" "${inputs[@]}") 2>err.txt
        status=$?
        [ $status -eq 0 ] || fail "$what: have exit status $status, '$(head -c 300 err.txt)', want 0"
        have=$(ls -A "$place" | grep -c '^i[0-9]*\.pbm$')
        [ "$have" = "$count" ] || fail "$what: have $have converted, want $count"
        for i in $(seq 1 "$count"); do
          [ ! -e "$place/i$i.pbm" ] || cmp -s "$place/i$i.pbm" ref/out.pbm || fail "$what: i$i.pbm is not whole"
        done
        left=$(ls -A "$place" | grep -v '^i[0-9]*\.pbm$' | xargs)
        [ -z "$left" ] || fail "$what: have $left left behind"
        nothing_staged "$what"
      done
    done
  done
  [ $fuse -eq 1 ] && { umount shrink; rm -rf shrink-src shrink; }
fi

# An interlaced PNG is held whole, at 1 bit per pixel; beyond 16384 x 16384 it is refused from its
# header, and in a batch under a memory limit one that cannot be held fails alone.
mv huge.png large.png in/
xt convert in/huge.png lim/huge.xbm 2>err.txt
status=$?
[ $status -eq 1 ] && grep -q "interlaced picture is held whole" err.txt ||
  fail "interlaced 20000 x 20000: have status $status, '$(cat err.txt)', want the refusal"
if [ $light -eq 0 ]; then
  rm -rf vout && mkdir vout
  (ulimit -v 40000 && xt convert --to xbm --jobs 1 -o vout in/small1.pbm in/large.png in/small2.pbm) 2>err.txt
  status=$?
  [ $status -eq 1 ] && grep -qE "large.png: .*(out of memory|Cannot allocate memory)" err.txt ||
    fail "interlaced 16000 x 16000 under ulimit -v: have status $status, '$(cat err.txt)', want out of memory"
  [ "$(listing vout)" = "small1.xbm small2.xbm" ] || fail "interlaced under ulimit -v: have $(listing vout)"
  nothing_staged "interlaced under ulimit -v"
fi

# ---- Collisions by identity ------------------------------------------------------------------
# Outputs that are one file are refused like equal names; the existing file keeps its bytes.
collision_cases=(
  "a symbolic link|ln -s y.png out/z.png"
  "a hard link|ln out/y.png out/z.png"
)
cp pic.xbm y.xbm && cp pic.xbm z.xbm
for row in "${collision_cases[@]}"; do
  IFS='|' read -r what make <<<"$row"
  rm -rf out && mkdir out && printf 'old bytes\n' > out/y.png && eval "$make"
  xt convert --to png -o out y.xbm z.xbm 2>err.txt
  status=$?
  [ $status -eq 1 ] || fail "collision through $what: have exit status $status, want 1"
  [ "$(grep -c 'not converted' err.txt)" = 2 ] || fail "collision through $what: have '$(cat err.txt)'"
  [ "$(cat out/y.png)" = "old bytes" ] || fail "collision through $what: have out/y.png written"
done
# A directory that folds case: A.png and a.png are one name there, made or not; the file there
# keeps its bytes. A tmpfs with case folding where the kernel makes one, else a FAT image through
# FUSE (fusefat), whose inode numbers differ between the cases of one name.
mkdir fold
cp pic.xbm A.xbm && cp pic.xbm a.xbm
if [ $root -eq 1 ] && mount -t tmpfs -o casefold tmpfs fold 2>/dev/null; then
  mounted=1
  mkdir fold/d && chattr +F fold/d 2>/dev/null
elif [ $root -eq 1 ] && command -v fusefat >/dev/null && command -v mkfs.fat >/dev/null &&
  truncate -s 8M fat.img && mkfs.fat fat.img >/dev/null && fusefat -o rw+ fat.img fold >/dev/null 2>&1; then
  mounted=1
  mkdir fold/d
else
  missing "root and a case-folding directory (mount -o casefold, or fusefat and mkfs.fat)"
fi
if [ $mounted -eq 1 ]; then
  fold_cases=("both made|" "one there|printf 'old bytes\n' > fold/d/a.png")
  for row in "${fold_cases[@]}"; do
    IFS='|' read -r what make <<<"$row"
    rm -rf fold/d/* && eval "$make"
    before=$(listing fold/d)
    xt convert --to png -o fold/d A.xbm a.xbm 2>err.txt
    status=$?
    [ $status -eq 1 ] && [ "$(grep -c 'not converted' err.txt)" = 2 ] ||
      fail "collision by case, $what: have status $status, '$(cat err.txt)'"
    [ "$(listing fold/d)" = "$before" ] || fail "collision by case, $what: have $(listing fold/d)"
    [ -z "$make" ] || [ "$(cat fold/d/a.png)" = "old bytes" ] || fail "collision by case, $what: have a.png written"
  done
  # Names that differ in more than case are no collision there.
  rm -rf fold/d/*
  xt convert --to png -o fold/d a.xbm pic.xbm 2>err.txt || fail "case-folding directory, other names: $(cat err.txt)"
fi

# ---- Inputs that would wait --------------------------------------------------------------------
mkfifo idle.xbm
wait_cases=(
  "info on an idle FIFO|info idle.xbm|not a regular file"
  "an idle FIFO to PBM|convert idle.xbm w.pbm|not a regular file"
  "a device to the filter|info /dev/zero|not a regular file"
  "/dev/zero on standard input|convert --from xbm - w.pbm < /dev/zero|holds more than 2147483647 bytes"
)
# The bound on standard input is 2 GiB: that much is staged before the refusal, on a tmpfs of its
# own where root may mount one, so that a small disk is not what the case measures.
zero_mounted=0
if [ $root -eq 1 ] && mount -t tmpfs -o size=2200m tmpfs tmp 2>/dev/null; then
  zero_mounted=1
fi
for row in "${wait_cases[@]}"; do
  IFS='|' read -r what command message <<<"$row"
  eval timeout 120 "$(printf '%q ' "${tool[@]}")" "$command" 2>err.txt
  status=$?
  [ $status -eq 1 ] || fail "$what: have exit status $status, want 1 ($(cat err.txt))"
  grep -q "$message" err.txt || fail "$what: have '$(cat err.txt)', want '$message'"
  [ ! -e w.pbm ] && [ ! -e w.xbm ] || fail "$what: have an output"
  nothing_staged "$what"
done
[ $zero_mounted -eq 0 ] || umount tmp

fi  # POSIX

# ---- Names as bytes ----------------------------------------------------------------------------
# Opened, staged and committed under exactly their bytes; a failure leaves nothing, whatever the
# name. Windows names are 16-bit text: there the names that are valid text in and out.
if [ "$system" = Windows ]; then
  name_cases=($'l\xc3\xa9.xbm|o/l\xc3\xa9.pbm' $'\xf0\x9f\x98\x80 pic.pbm|o/\xe2\x82\xac x.xbm')
else
  name_cases=($'l\xe9.xbm|o/l\xe9.pbm' $'\xff\xfe bad.pbm|o/\xff\xfe bad.xbm' $'\xc3\xa9t\xe9.xbm|o/\xed\xa0\x80.png')
fi
for row in "${name_cases[@]}"; do
  IFS='|' read -r input output <<<"$row"
  rm -rf o && mkdir o
  case $input in *.xbm) cp pic.xbm "$input" ;; *) cp pic.pbm "$input" ;; esac
  what="$(printf '%q' "$input") to $(printf '%q' "$output")"
  xt convert "$input" "$output" 2>err.txt || fail "$what: $(cat err.txt)"
  [ "$(ls -A o)" = "${output#o/}" ] || fail "$what: have $(ls -A o | od -An -c | xargs) in o"
  case $output in
    *.pbm) cmp -s "$output" ref/out.pbm || fail "$what: have other bytes" ;;
    *.png) cmp -s "$output" ref/out.png || fail "$what: have other bytes" ;;
    *.xbm) xt convert "$output" o/back.pbm 2>err.txt && cmp -s o/back.pbm ref/out.pbm ||
      fail "$what: have a picture that does not read back ($(cat err.txt))" ;;
  esac
  # The same name where the save fails (the input ends early): nothing is left.
  if [ "${output##*.}" = xbm ]; then
    head -c 30000 pic.pbm > "$input"
    rm -rf o && mkdir o
    xt convert "$input" "$output" 2>err.txt && fail "$what, cut input: have success"
    [ -z "$(ls -A o)" ] || fail "$what, cut input: have $(ls -A o | od -An -c | xargs) in o"
  fi
  rm -f "$input"
  [ "$system" = Windows ] || nothing_staged "$what"
done

for s in "${skipped[@]}"; do echo "shared_directories: skipped: $s"; done
if [ $failures -gt 0 ]; then echo "shared_directories: $failures failures"; exit 1; fi
echo "shared_directories: all checks passed ($system)"
