#!/usr/bin/env bash
# The tool's folders are layers, each built only on the ones below it:
#
#   cli -> verbs -> filter_host -> pictures -> files -> os -> base
#
# and all of them on the project's shared components (host/, hostside/, hostkernel/, Common/),
# which know nothing of the tool. main.cpp stands above them all. This check refuses an include
# that points up the order, or from a shared component into the tool.
set -euo pipefail
source "$(dirname "$0")/script_prelude.bash"
root=$source_dir
layers=(cli verbs filter_host pictures files os base)

rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

for i in "${!layers[@]}"; do
  layer=${layers[$i]}
  [ -d "$root/xbmtool/$layer" ] || { fail "xbmtool/$layer is missing"; continue; }
  while IFS=: read -r file line text; do
    target=$(printf '%s\n' "$text" | sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/')
    j=$(rank "$target")
    if [ "$j" -ge 0 ] && [ "$j" -lt "$i" ]; then
      fail "${file#"$root"/}:$line: $layer includes $target, a layer above it"
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/xbmtool/$layer" || true)
done

# Folders of the tool that are not in the order would escape the check.
for dir in "$root"/xbmtool/*/; do
  name=$(basename "$dir")
  [ "$(rank "$name")" -ge 0 ] || fail "xbmtool/$name is in no layer"
done

for shared in host hostside hostkernel Common; do
  if grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(xbmtool/|(cli|verbs|filter_host|pictures|files|os|base)/)' \
      "$root/$shared"; then
    fail "$shared/ includes the tool"
  fi
done
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "include_layers: every include follows the layers"
