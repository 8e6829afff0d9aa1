#!/usr/bin/env bash
# Every #include "..." of our code points down the layers or across its own,
# never up, and the two programs never include each other:
#   L0  plain routines, no OS and no Qt (the units named below)
#   L1  our OS layers (platform/**)
#   L2  the shared scan routines (every other shared/* unit)
#   L3  the programs (server/**, client/**)
# Usage: check_layers.sh ROOT
set -u

root=${1:?usage: check_layers.sh ROOT}
cd "$root" || exit 2

# The L0 units, by path without extension; any other shared/* unit is L2.
l0_units=(
  shared/rutinok
  shared/scanforms
  shared/protocol
  shared/numberparse
)

declare -A names=([0]="L0 (plain routines)" [1]="L1 (platform)" [2]="L2 (shared scan routines)"
                  [3]="L3 (programs)")

# Prints the layer of a path, or nothing when the path lies outside the map.
layer_of() {
  local path=$1 unit l0
  case $path in
    shared/*)
      unit=${path%.*}
      for l0 in "${l0_units[@]}"; do
        [[ $unit == "$l0" ]] && { echo 0; return; }
      done
      echo 2 ;;
    platform/*) echo 1 ;;
    server/* | client/*) echo 3 ;;
  esac
}

failures=0
checked=0
while IFS= read -r -d '' file; do
  checked=$((checked + 1))
  from=$(layer_of "$file")
  while IFS= read -r hit; do
    line=${hit%%:*}
    included=$(sed -E 's/^[^"]*"([^"]*)".*$/\1/' <<<"${hit#*:}")
    to=$(layer_of "$included")
    where="$file:$line: includes \"$included\""
    if [[ -z $to ]]; then
      echo "$where, which lies outside the layers (server/, client/, shared/, platform/)"
      failures=$((failures + 1))
    elif ((to > from)); then
      echo "$where: ${names[$from]} may not include ${names[$to]}, a higher layer"
      failures=$((failures + 1))
    elif [[ $to == 3 && ${file%%/*} != "${included%%/*}" ]]; then
      echo "$where: the server and the client never include each other"
      failures=$((failures + 1))
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done < <(find server client shared platform -type f \( -name '*.h' -o -name '*.cpp' \) -print0 \
           2>/dev/null | sort -z)

if ((checked == 0)); then
  echo "no sources under $root/{server,client,shared,platform}"
  exit 2
fi
if ((failures > 0)); then
  echo "$failures include(s) against the layers in $checked files (see docs/architecture.md, Layers)"
  exit 1
fi
echo "$checked files follow the layers"
