#!/usr/bin/env bash
# The module's binary interface: exactly three exports; on Windows, the kernel's operations are
# imported by ordinal only from hostkernel.dll, every return of an export removes its 4-byte
# argument, nothing but system DLLs and the project's own is needed, and the stripped DLL is at
# most 40 KiB. The module takes no memory from the C runtime.
set -euo pipefail
source "$(dirname "$0")/script_prelude.bash"

if [ "$system" = Windows ]; then
  dll=$bin_dir/xbmfilter.dll
  dump=$(i686-w64-mingw32-objdump -p "$dll")
  names=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    grep -E '^\s+\[ *[0-9]+\]' | awk '{print $NF}' | sort | tr '\n' ' ')
  [ "$names" = "fltInfo fltLoad fltSave " ] || fail "exports are '$names', want 'fltInfo fltLoad fltSave'"

  kernel_imports=$(printf '%s\n' "$dump" | awk '/DLL Name: hostkernel.dll/{p=1; next} /DLL Name:/{p=0} p')
  printf '%s\n' "$kernel_imports" | grep -qE '^\s+[0-9a-f]+\s+[0-9]+\s+<none>' ||
    fail "no ordinal imports from hostkernel.dll"
  if printf '%s\n' "$kernel_imports" | grep -E '^\s+[0-9a-f]+\s+[0-9]+\s+[A-Za-z_]' | grep -q .; then
    fail "hostkernel.dll imported by name: $kernel_imports"
  fi
  ordinals=$(printf '%s\n' "$kernel_imports" | awk '$3=="<none>"{print $2}' | sort -n | tr '\n' ' ')
  for ordinal in $ordinals; do
    case " 135 137 144 146 183 184 185 187 188 216 " in *" $ordinal "*) ;; *) fail "unknown ordinal $ordinal";; esac
  done

  for binary in xbmfilter.dll hostkernel.dll xbmtool.exe; do
    dlls=$(i686-w64-mingw32-objdump -p "$bin_dir/$binary" | awk '/DLL Name:/{print tolower($3)}' | sort -u)
    for d in $dlls; do
      case $d in
        kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|shell32.dll|hostkernel.dll|xbmfilter.dll) ;;
        *) fail "$binary needs $d";;
      esac
    done
  done

  # The tool uses the kernel's operations and its host services, never a test control.
  tool_names=$(i686-w64-mingw32-objdump -p "$bin_dir/xbmtool.exe" |
    awk '/DLL Name: hostkernel.dll/{p=1; next} /DLL Name:/{p=0} p && $3 ~ /^hk/ {print $3}' |
    grep -vxE 'hkClearLastError|hkLastError|hkBindOutput|hkUnbindOutput' || true)
  [ -z "$tool_names" ] || fail "xbmtool.exe imports test controls: $(tr '\n' ' ' <<<"$tool_names")"

  # The module ships beside every host that loads it: stripped, it stays within 40 KiB (the
  # reader of C's expressions, macros and conditionals among it).
  stripped=$(mktemp)
  i686-w64-mingw32-strip -o "$stripped" "$dll"
  size=$(stat -c %s "$stripped")
  rm -f "$stripped"
  [ "$size" -le 40960 ] || fail "xbmfilter.dll is $size bytes stripped, want at most 40960"

  disassembly=$(i686-w64-mingw32-objdump -d --no-show-raw-insn "$dll")
  for export in fltInfo fltLoad fltSave; do
    body=$(printf '%s\n' "$disassembly" | awk -v f="<_${export}@4" 'index($0, f) && /:$/ {p=1; next} /^[0-9a-f]+ </ {p=0} p')
    [ -n "$body" ] || fail "no code for $export"
    rets=$(printf '%s\n' "$body" | grep -E '\sret' || true)
    [ -n "$rets" ] || fail "$export has no return"
    if printf '%s\n' "$rets" | grep -vqE 'ret\s+\$0x4$'; then
      fail "$export returns without removing 4 bytes: $rets"
    fi
  done
  [ $failures -gt 0 ] ||
    echo "module_binary: exports, ordinal imports, callee cleanup and dependencies as required"
else
  so=$bin_dir/xbmfilter.so
  exports=$(nm -D --defined-only "$so" | awk '$2 ~ /[TDBRW]/ {print $3}' | sort | tr '\n' ' ')
  [ "$exports" = "fltInfo fltLoad fltSave " ] || fail "exports are '$exports'"
  if nm -D --undefined-only "$so" | grep -qwE 'malloc|calloc|realloc|free|_Znwm|_Znam|_ZdlPv|_ZdaPv'; then
    fail "the module takes memory from the C runtime: $(nm -D --undefined-only "$so" | tr '\n' ' ')"
  fi
  # The tool carries the kernel: it exports the kernel's operations under the kernel's name, so
  # that the module's need of hostkernel.so is met by the tool and no kernel library is loaded.
  dynamic=$(readelf -d "$tool_binary")
  if grep -q 'NEEDED.*hostkernel.so' <<<"$dynamic"; then fail "xbmtool needs hostkernel.so"; fi
  grep -q 'SONAME.*\[hostkernel.so\]' <<<"$dynamic" || fail "xbmtool is not named hostkernel.so"
  # Its kernel is the one built without test controls: every operation, check and host service
  # of the kernel library, and none of the controls that only tests, benchmarks and fuzzers call.
  tool_exports=$(nm -D --defined-only "$tool_binary" | awk '{print $3}')
  controls=" $(nm -D --defined-only "$bin_dir/hostkernel.so" | awk '$2 == "T" && $3 ~ /^hk/ {print $3}' |
    grep -vxE 'hkClearLastError|hkLastError|hkBindOutput|hkUnbindOutput' | tr '\n' ' ')"
  [ "$controls" != " " ] || fail "hostkernel.so exports no test controls"
  for operation in $(nm -D --defined-only "$bin_dir/hostkernel.so" | awk '$2 == "T" {print $3}'); do
    case $controls in
      *" $operation "*)
        if grep -qx "$operation" <<<"$tool_exports"; then fail "xbmtool's kernel has the test control $operation"; fi;;
      *) grep -qx "$operation" <<<"$tool_exports" || fail "xbmtool does not export the kernel's $operation";;
    esac
  done
  # The tool writes through stdio: C++'s streams, which one string stream anywhere brings in with
  # the locales' machinery, would double its code and add to every start's page faults.
  if nm -C "$tool_binary" | grep -qE ' [TtWw] std::(basic_istream|basic_ostream|ios_base::Init)'; then
    fail "xbmtool carries C++'s streams: $(nm -C "$tool_binary" | grep -E ' [TtWw] std::basic_[io]stream' | head -1)"
  fi
  # A RUNPATH entry that is empty or relative is searched from the current directory, for every
  # library the binary needs: a folder others can write would hand the tool their C library.
  for binary in "$tool_binary" "$so" "$bin_dir/hostkernel.so"; do
    runpath=$(readelf -d "$binary" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p; s/.*(RPATH).*\[\(.*\)\]$/\1/p')
    [ -n "$runpath" ] || continue
    IFS=: read -r -a entries <<<"$runpath:"
    for entry in "${entries[@]}"; do
      case $entry in
        /* | '$ORIGIN' | '$ORIGIN'/*) ;;
        *) fail "${binary##*/}'s RUNPATH '$runpath' has the entry '$entry', searched from the current directory";;
      esac
    done
    case ":$runpath:" in *::*) fail "${binary##*/}'s RUNPATH '$runpath' has an empty entry";; esac
  done
  [ "$failures" -gt 0 ] || echo "module_binary: exports exactly fltInfo, fltLoad, fltSave;" \
    "no C runtime memory; the tool's kernel without test controls and C++'s streams;" \
    "no RUNPATH from the current directory"
fi
[ $failures -eq 0 ]
