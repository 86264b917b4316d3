#!/usr/bin/env bash
# Checks that every #include between folders points down the layer list of
# docs/ARCHITECTURE.md: a folder may include its own headers and those of the
# folders listed below it, never of one listed above it. A folder that holds
# code but is missing from the list fails too, and so does a Qt header in a
# folder that builds without Qt.
#
# usage: tools/check_layers.sh [SOURCE_ROOT]   (exit 0 when every arrow points down)
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
doc="$root/docs/ARCHITECTURE.md"

# Folders that build without Qt (the engine, the readers, the games, the
# settings and what stands for the operating system).
qt_free="platform engine tags playlist settings games video soundtrack"

if [[ ! -f "$doc" ]]; then
  echo "check_layers: no $doc" >&2
  exit 2
fi

# The layer list: the first code block after "## Layers", one "name/  text"
# line per folder, the highest first.
mapfile -t layers < <(awk '
  /^## Layers/ { inSection = 1; next }
  inSection && /^```/ { if (inBlock) exit; inBlock = 1; next }
  inBlock && match($0, /^[a-z_]+\//) { print substr($0, 1, RLENGTH - 1) }
' "$doc")
if (( ${#layers[@]} == 0 )); then
  echo "check_layers: no layer list under \"## Layers\" in $doc" >&2
  exit 2
fi

declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

failures=0
fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}

# Every top-level folder with code is in the list (build folders and hidden
# ones aside).
for dir in "$root"/*/; do
  name=$(basename "$dir")
  [[ $name == build* || $name == docs ]] && continue
  if [[ -z ${rank[$name]+x} ]] && [[ -n $(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print -quit) ]]; then
    fail "$name/ holds code but is not in the layer list of docs/ARCHITECTURE.md"
  fi
done

# FILE:LINE:TEXT of each line under folder $1 that matches the pattern $2.
includes() {
  grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' "$2" "$1"
}

for layer in "${layers[@]}"; do
  [[ -d "$root/$layer" ]] || continue
  own=${rank[$layer]}
  while IFS=: read -r file line text; do
    target=${text#*\"}
    target=${target%%\"*}
    folder=${target%%/*}
    [[ $folder == "$target" || -z ${rank[$folder]+x} ]] && continue  # not a layer's header
    if (( ${rank[$folder]} < own )); then
      fail "${file#"$root"/}:$line includes \"$target\": $folder/ lies above $layer/"
    fi
  done < <(includes "$root/$layer" '^[[:space:]]*#[[:space:]]*include[[:space:]]*"')
  if [[ " $qt_free " == *" $layer "* ]]; then
    while IFS=: read -r file line text; do
      fail "${file#"$root"/}:$line includes Qt ($text) in $layer/, which builds without Qt"
    done < <(includes "$root/$layer" '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q[A-Za-z]*(/|>)')
  fi
done

if (( failures > 0 )); then
  echo "check_layers: $failures include(s) against the layer list" >&2
  exit 1
fi
echo "check_layers: every include points down (${layers[*]})"
