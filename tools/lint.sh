#!/usr/bin/env bash
# Checks the project's own sources: their format against .clang-format, and
# the sources outside tests/ against .clang-tidy with the compile commands of
# a build folder. Exits non-zero on any finding.
#   tools/lint.sh BUILD-DIR            both parts
#   tools/lint.sh --format-only        only the format part (no build needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${MIRAVO_LINT_JOBS:-$(nproc)}
folders=(engine app ui games settings platform playlist tags resources tools tests)

build=""
format_only=0
case "${1:-}" in
  --format-only) format_only=1 ;;
  "") echo "usage: tools/lint.sh BUILD-DIR | --format-only" >&2; exit 2 ;;
  *) build=$(cd "$1" && pwd) ;;
esac

existing=()
for f in "${folders[@]}"; do [ -d "$f" ] && existing+=("$f"); done

# Both parts run even when the first one finds something; either fails the script.
status=0
echo "== format (clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -1))" >&2
git ls-files -z -- "${existing[@]/%//*.cpp}" "${existing[@]/%//*.h}" |
  xargs -0 -r clang-format --dry-run -Werror --style=file || status=1

[ "$format_only" = 1 ] && exit "$status"

if [ ! -f "$build/compile_commands.json" ]; then
  echo "no compile_commands.json in $build: configure it with cmake first" >&2
  exit 2
fi
# Only sources the build compiles get a tidy run (the fuzz targets are not in
# an ordinary build); tests stay out: gtest's macros are not ours to change.
mapfile -t sources < <(
  git ls-files -- "${existing[@]/%//*.cpp}" | grep -v '^tests/' |
    while read -r f; do grep -qF "\"$root/$f\"" "$build/compile_commands.json" && echo "$root/$f"; done
)
tidy_folders=$(printf '%s|' "${existing[@]}" | sed 's/|tests|/|/; s/|$//')
echo "== clang-tidy, ${#sources[@]} files, $jobs at a time" >&2
start=$(date +%s)
# Each file's findings come out whole; any finding fails its clang-tidy run
# (WarningsAsErrors), which fails xargs.
printf '%s\0' "${sources[@]}" |
  xargs -0 -r -P "$jobs" -n 1 clang-tidy -p "$build" --quiet \
    --header-filter="^$root/($tidy_folders)/" || status=1
echo "== clang-tidy took $(( $(date +%s) - start )) s" >&2
exit "$status"
