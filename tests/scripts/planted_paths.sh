#!/usr/bin/env bash
# xbmtool as root where others plant what it might take: a module in the current directory while
# /proc is missing (an empty tmpfs over it in a mount namespace) or a plain directory whose links
# lead to a planted module and a root-only file; a link of another user's (setpriv to nobody) in
# a shared directory, sticky or not, in the target's place, on the way to its directory, or into
# a root process's descriptors, beside links that the caller or the directory's owner made, which
# are followed; the names that the staging would take, made beforehand for the run's process id;
# and a target directory swapped for a link while standard input still arrives. No
# planted code may run, no root-only file may be written or appear as the output, and the result
# lands where the target was when the tool started.
#   bash planted_paths.sh BIN_DIR SYSTEM_NAME
# Needs root (unshare, mount, setpriv, chown). Under CI=true a missing capability fails; elsewhere
# the cases that need it are skipped with a message. POSIX only: Windows has no /proc and follows
# no link.
set -uo pipefail
source "$(dirname "$0")/script_prelude.bash"
source "$scripts/open_files.bash"
export LC_ALL=C.UTF-8
xt() { "${tool[@]}" "$@"; }
if [ "$system" = Windows ]; then
  echo "planted_paths: nothing to check on Windows"
  exit 0
fi

on_exit() {
  exec 7>&- 2>/dev/null
  mountpoint -q "$work/fuse" 2>/dev/null && umount "$work/fuse"
}
chmod 0711 "$work"
mkdir ref tmp && chmod 1777 tmp  # as /tmp: valgrind, for one, writes there as nobody too
export TMPDIR=$work/tmp
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
listing() { ls -A "$1" | sort | xargs; }
new_secret() { rm -f "$work/secret" && printf 'root only\n' > "$work/secret" && chmod 0600 "$work/secret"; }
secret_kept() {  # what: fails when the root-only file changed, and makes it anew
  cmp -s "$work/secret" "$work/secret.was" && [ "$(stat -c %u:%g:%a:%h "$work/secret")" = 0:0:600:1 ] ||
    fail "$1: have the root-only file changed ($(stat -c %s:%u:%g:%a:%h "$work/secret"))"
  new_secret
}
printf 'root only\n' > secret.was && new_secret

python3 "$scripts/random_pictures.py" 16 pic.pbm=300x200
xt convert pic.pbm ref/out.xbm && xt convert ref/out.xbm ref/out.pbm ||
  { echo "planted_paths: cannot make the references"; exit 1; }
cp ref/out.xbm pic.xbm
mkdir ref/stdin && xt convert --from xbm - ref/stdin/out.xbm < pic.xbm || fail "reference stdin"

if [ "$(id -u)" != 0 ]; then
  missing "root: /proc hidden in a mount namespace, another user's links"
  [ ${#skipped[@]} -gt 0 ] && printf 'skipped: %s\n' "${skipped[@]}"
  [ "$failures" -eq 0 ]
  exit
fi

# Every case runs on this file system, and on a FUSE mount (bindfs), which makes no unnamed
# files: the output is staged by name there, and the filter opens it by a path.
mkdir fuse fuse-src
if ! command -v bindfs >/dev/null; then
  missing "bindfs: the cases on a file system without unnamed files"
  bases=(.)
elif ! bindfs -o hard_remove fuse-src fuse; then
  fail "cannot mount bindfs"
  bases=(.)
else
  bases=(. fuse)
fi

# ---- No /proc, or a plain directory in its place ----------------------------------------------
# A module that leaves a mark when it is loaded, where a loader that searched beyond its fixed
# places would find it: the current directory, ./../lib/xbmfilter, and beside the executable that
# a planted /proc/self/exe names.
mkdir -p run lib/xbmfilter evil open && chmod 0777 open
cat > planted.c <<EOF
#include <stdio.h>
__attribute__((constructor)) static void planted(void)
{
    FILE* mark = fopen("$work/planted-ran", "w");
    if (mark) fclose(mark);
}
EOF
cc -shared -fPIC -o run/xbmfilter.so planted.c || fail "cannot build the planted module"
cp run/xbmfilter.so lib/xbmfilter/xbmfilter.so && cp run/xbmfilter.so evil/xbmfilter.so
cp "$bin_dir/xbmtool" evil/xbmtool
ln -s "$bin_dir" bin
# A plain directory as /proc, filled by its owner: /proc/self/exe leads to the planted module's
# folder, and every descriptor of /proc/self/fd to the root-only file.
fake_proc='mkdir -p /proc/self/fd && ln -s "$1/evil/xbmtool" /proc/self/exe &&
  for n in $(seq 0 63); do ln -s "$1/secret" /proc/self/fd/$n; done'
# hidden_proc FILL COMMAND...: COMMAND in the directory run, in a mount namespace whose /proc is
# an empty tmpfs after the shell commands FILL (given $work as $1).
hidden_proc() {
  local fill=$1
  shift
  (cd run && unshare -m --propagation private sh -c \
    'mount -t tmpfs hidden /proc && eval "$2" && shift 2 && exec "$@"' _ "$work" "$fill" "$@")
}
# what|fill (empty or fake)|input|output|arguments|want status|want (a reference, or a
# pattern of the message)
proc_cases=(
  "no /proc: XBM saved, the tool by its full path|empty|../pic.pbm|out.xbm||0|ref/out.xbm"
  "no /proc: XBM loaded|empty|../pic.xbm|out.pbm||0|ref/out.pbm"
  "no /proc: XBM on standard input, opened relative to its directory's descriptor|empty|-|out.pbm||0|ref/out.pbm"
  "no /proc: XBM on standard input saved as XBM|empty|-|out.xbm|--from xbm|0|ref/stdin/out.xbm"
  "a plain /proc of links: XBM saved|fake|../pic.pbm|out.xbm||0|ref/out.xbm"
  "a plain /proc of links: XBM loaded|fake|../pic.xbm|out.pbm||0|ref/out.pbm"
  "a plain /proc of links: XBM on standard input|fake|-|out.pbm||0|ref/out.pbm"
  "a plain /proc of links: /dev/stdout not taken through it|fake|../pic.xbm|/dev/stdout|--to pbm|1|/dev/stdout: cannot write into its directory: No such file or directory"
  "no /proc, without unnamed files: XBM saved|empty|../pic.pbm|../fuse/out.xbm||0|ref/out.xbm"
  "no /proc, without unnamed files: XBM on standard input saved as XBM|empty|-|../fuse/out.xbm|--from xbm|0|ref/stdin/out.xbm"
  "a plain /proc of links, without unnamed files: XBM saved|fake|../pic.pbm|../fuse/out.xbm||0|ref/out.xbm"
  "no /proc, as another user, who may not link an unnamed file by its descriptor|empty|../pic.pbm|../open/out.xbm|nobody|0|ref/out.xbm"
  "no /proc, the tool by a relative path|empty|../pic.xbm|out.pbm|relative|any|cannot load the filter module /.*/xbmfilter\.so"
)
# Valgrind and the sanitizers' runtime (which finds the stacks and threads there) need /proc
# themselves: those stages leave these cases to the native one.
if [ $memcheck -eq 1 ] || [ $sanitizer -eq 1 ]; then
  echo "planted_paths: no /proc cases under memcheck or a sanitizer, which need /proc themselves"
elif ! unshare -m --propagation private true 2>/dev/null; then
  missing "unshare -m: a mount namespace without /proc"
else
  for row in "${proc_cases[@]}"; do
    IFS='|' read -r what fill input output arguments want_status want <<<"$row"
    [ "${output#../fuse/}" != "$output" ] && [ ${#bases[@]} -eq 1 ] && continue
    rm -f planted-ran run/out.* fuse/out.* open/out.*
    command=("${tool[@]}")
    [ "$arguments" = relative ] && command=(../bin/xbmtool) && arguments=
    [ "$arguments" = nobody ] && command=(setpriv --reuid=65534 --regid=65534 --clear-groups "${tool[@]}") &&
      arguments=
    filling=true
    [ "$fill" = fake ] && filling=$fake_proc
    # shellcheck disable=SC2086  # the arguments are words
    hidden_proc "$filling" "${command[@]}" convert $arguments "$input" "$output" \
      < "$([ "$input" = - ] && echo pic.xbm || echo /dev/null)" > out.txt 2>&1
    status=$?
    [ ! -e planted-ran ] || fail "$what: have the planted module loaded"
    secret_kept "$what"
    if [ "$want_status" != any ] && [ $status -ne "$want_status" ]; then
      fail "$what: have exit status $status, want $want_status ($(cat out.txt))"
    elif [ -f "$want" ]; then
      cmp -s "run/$output" "$want" || fail "$what: have other bytes in $output, want $want ($(cat out.txt))"
    elif [ $status -ne 0 ] && ! grep -qE -e "$want" out.txt; then
      fail "$what: have '$(cat out.txt)', want /$want/"
    fi
  done
fi

# ---- Links of others ------------------------------------------------------------------------------
# In links/: shared (root's, 1777 or 0777), private (root's, 0700), nobody (nobody's own
# directory with nobody's file in it). A row's setup runs in links/ as root ($W is $work, $L
# links/ itself); the
# tool runs there as root (as nobody where by is nobody) and writes pic.xbm as PBM to target
# (where by is batch, root converts it as a batch into target's directory, target being the
# batch's output).
# want: the message's pattern where it must fail, else the file that must hold the result.
# what|mode of shared|setup|by|target|want
link_cases=(
  "nobody's link to a root-only file, sticky|1777|as_nobody ln -s \$W/secret shared/out.pbm|root|shared/out.pbm|will not follow the link shared/out.pbm: it belongs to neither you nor the owner of its directory"
  "nobody's link to a root-only file, not sticky|0777|as_nobody ln -s \$W/secret shared/out.pbm|root|shared/out.pbm|will not follow the link shared/out.pbm"
  "nobody's link as the target's directory|0777|as_nobody ln -s \$L/private shared/d|root|shared/d/out.pbm|will not follow the link shared/d: "
  "nobody's link behind root's|1777|ln -s \$L/shared/hop shared/out.pbm; as_nobody ln -s \$W/secret shared/hop|root|shared/out.pbm|will not follow the link /.*/links/shared/hop"
  "nobody's link behind root's directory link|0777|ln -s shared sub; as_nobody ln -s \$L/private shared/d|root|sub/d/out.pbm|will not follow the link sub/d: "
  "nobody's link into a root process's descriptor|1777|as_nobody ln -s /proc/\$\$/fd/8 shared/out.pbm|root|shared/out.pbm|will not follow the link shared/out.pbm"
  "root's own link in the shared directory|1777|ln -s \$L/private/mine.pbm shared/out.pbm|root|shared/out.pbm|private/mine.pbm"
  "nobody's link in nobody's own directory|0777|as_nobody ln -s \$L/nobody/file nobody/out.pbm|root|nobody/out.pbm|nobody/file"
  "nobody's own link, as nobody, in root's sticky directory|1777|as_nobody ln -s \$L/nobody/file shared/out.pbm|nobody|shared/out.pbm|nobody/file"
  "a batch into nobody's link as its directory|0777|as_nobody ln -s \$L/private shared/d|batch|shared/d/pic.pbm|will not follow the link shared/d: "
  "a batch onto nobody's link into a root-only directory|1777|as_nobody ln -s \$L/private/new.pbm shared/pic.pbm|batch|shared/pic.pbm|will not follow the link shared/pic.pbm"
)
for base in "${bases[@]}"; do
for row in "${link_cases[@]}"; do
  IFS='|' read -r what mode setup by target want <<<"$row"
  [ "$base" = fuse ] && what="$what, on FUSE"
  exec 8>> secret
  rm -rf "$base/links" && mkdir -p "$base"/links/{shared,private,nobody} && cd "$base/links" || exit 1
  L=$PWD
  chmod "$mode" shared && chmod 0700 private
  printf 'nobody'"'"'s\n' > nobody/file && chown -R 65534:65534 nobody && chmod 0666 nobody/file
  W=$work
  eval "$setup" || fail "$what: cannot set the links up"
  runner=()
  [ "$by" = nobody ] && runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  private_was=$(stat -c %y private)
  if [ "$by" = batch ]; then
    "${tool[@]}" convert --to pbm -o "$(dirname "$target")" "$work/pic.xbm" > "$work/out.txt" 2>&1
  else
    "${runner[@]}" "${tool[@]}" convert "$work/pic.xbm" "$target" > "$work/out.txt" 2>&1
  fi
  status=$?
  secret_kept "$what"
  [ "$(listing private)" = "$([ "$want" = private/mine.pbm ] && echo mine.pbm)" ] ||
    fail "$what: have $(listing private) in root's private directory"
  # Nothing made in it even for a moment (a directory made and removed changes its time).
  [ "$want" = private/mine.pbm ] || [ "$(stat -c %y private)" = "$private_was" ] ||
    fail "$what: have root's private directory changed"
  if [ -f "$want" ]; then
    [ $status -eq 0 ] || fail "$what: have exit status $status, want 0 ($(cat "$work/out.txt"))"
    cmp -s "$want" "$work/ref/out.pbm" || fail "$what: have other bytes in $want, want the result"
    [ -L "$target" ] || fail "$what: have the link $target replaced"
  elif [ $status -ne 1 ]; then
    fail "$what: have exit status $status, want 1 ($(cat "$work/out.txt"))"
  elif ! grep -qF -e "xbmtool: $target: " "$work/out.txt" || ! grep -qE -e "$want" "$work/out.txt"; then
    fail "$what: have '$(cat "$work/out.txt")', want /$want/"
  fi
  cd "$work" || exit 1
done
done
exec 8>&-

# ---- Names taken beforehand -------------------------------------------------------------------------
# The tool's process id is easy to foresee: nobody makes every name that its staging could take
# with that id and a small N (PID-0 to PID-99) in a shared directory before the run starts; the
# run must still convert. Run by a shell that waits on a FIFO and then executes the tool, so that
# its id is known beforehand.
# what|staged in (sticky, shared)|input|output|the names taken, PID standing for the process id
taken_cases=(
  "XBM on standard input, staged in the temporary directory|tmp|-|out.pbm|tmp/xbmtool-stdin-PID-"
  "a save without unnamed files, staged beside the target|fuse/taken|pic.pbm|fuse/taken/out.xbm|fuse/taken/.xbmtool-PID-"
)
for row in "${taken_cases[@]}"; do
  IFS='|' read -r what shared input output taken <<<"$row"
  [ "${shared#fuse/}" != "$shared" ] && [ ${#bases[@]} -eq 1 ] && continue
  mkdir -p "$shared" && chmod 1777 "$shared" && rm -f gate "$output" && mkfifo gate
  sh -c 'read -r go < gate && exec "$@"' _ "${tool[@]}" convert "$input" "$output" \
    < "$([ "$input" = - ] && echo pic.xbm || echo /dev/null)" > out.txt 2>&1 &
  pid=$!
  as_nobody sh -c 'for n in $(seq 0 99); do mkdir "$1$n"; done' _ "${taken/PID/$pid}" ||
    fail "$what: nobody could not take the names"
  echo go > gate
  wait $pid
  status=$?
  [ $status -eq 0 ] || fail "$what: have exit status $status, want 0 ($(cat out.txt))"
  rm -rf "${taken/PID/$pid}"* gate
done

# ---- The output's directory found before the input arrives -----------------------------------------
# In nobody's directory sw, root converts standard input (a FIFO fed in two parts) into
# sw/dir/out.FORMAT. Once the first part is in, nobody moves sw/dir away and puts a link to
# sw/evil in its place (followed by the rule above: sw is nobody's): the result must still go to
# the directory that was there when the tool started, now sw/dir.old.
# what|arguments|input|bytes fed first|output|reference
swap_cases=(
  "XBM on standard input to PBM||pic.xbm|1000|out.pbm|ref/out.pbm"
  "XBM on standard input to XBM|--from xbm|pic.xbm|1000|out.xbm|ref/stdin/out.xbm"
  "PBM on standard input to XBM||pic.pbm|1|out.xbm|ref/out.xbm"
)
for base in "${bases[@]}"; do
for row in "${swap_cases[@]}"; do
  IFS='|' read -r what arguments input first output reference <<<"$row"
  [ "$base" = fuse ] && what="$what, on FUSE"
  rm -rf feed sw "$base/sw" && mkdir -p "$base"/sw/{dir,evil} && chown -R 65534:65534 "$base/sw" &&
    chmod 0777 "$base/sw/dir"
  [ "$base" = fuse ] && ln -s fuse/sw sw
  mkfifo feed
  # shellcheck disable=SC2086  # the arguments are words
  "${tool[@]}" convert $arguments - "sw/dir/$output" < feed > out.txt 2>&1 &
  pid=$!
  exec 7> feed
  head -c "$first" "$input" >&7
  if [ "$base" = fuse ]; then
    wait_for "sw/dir/.xbmtool-*" 10
  else
    wait_for_unnamed $pid sw/dir 10
  fi || fail "$what: have no output open in sw/dir while the input arrives"
  as_nobody sh -c 'mv sw/dir sw/dir.old && ln -s evil sw/dir' || fail "$what: nobody could not swap"
  tail -c +"$((first + 1))" "$input" >&7
  exec 7>&-
  wait $pid
  status=$?
  [ $status -eq 0 ] || fail "$what: have exit status $status, want 0 ($(cat out.txt))"
  cmp -s "sw/dir.old/$output" "$reference" ||
    fail "$what: have sw/dir.old holding $(listing sw/dir.old), want the result in it"
  [ -z "$(listing sw/evil)" ] || fail "$what: have $(listing sw/evil) in the swapped-in directory"
done
done

[ ${#skipped[@]} -gt 0 ] && printf 'skipped: %s\n' "${skipped[@]}"
[ "$failures" -eq 0 ]
