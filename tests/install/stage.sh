#!/usr/bin/env bash
# Makes what the installation suite looks at, from a build tree that is
# already built:
#   stage.sh tree CMAKE BUILD-DIR FOLDER
#       `cmake --install` of BUILD-DIR with FOLDER/prefix as its prefix;
#   stage.sh package CPACK BUILD-DIR FOLDER
#       the Debian package of BUILD-DIR made by CPack in FOLDER, its file
#       list (`dpkg-deb -c`) in FOLDER/contents.txt, and the package unpacked
#       into FOLDER/root (`dpkg -x`).
# FOLDER is emptied first, so that nothing of an earlier run is looked at.
set -euo pipefail

case "${1:-}" in
  tree)
    [ $# -eq 4 ] || { echo "usage: stage.sh tree CMAKE BUILD-DIR FOLDER" >&2; exit 2; }
    cmake=$2 build=$3 folder=$4
    rm -rf "$folder"
    mkdir -p "$folder"
    "$cmake" --install "$build" --prefix "$folder/prefix" >"$folder/install.log"
    ;;
  package)
    [ $# -eq 4 ] || { echo "usage: stage.sh package CPACK BUILD-DIR FOLDER" >&2; exit 2; }
    cpack=$2 build=$3 folder=$4
    rm -rf "$folder"
    mkdir -p "$folder"
    "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$folder" >"$folder/cpack.log" ||
      { cat "$folder/cpack.log" >&2; exit 1; }
    # CPack's staging copy is not needed any more.
    rm -rf "$folder/_CPack_Packages"
    debs=("$folder"/*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
      echo "CPack made ${#debs[@]} packages in $folder, not one" >&2
      exit 1
    fi
    dpkg-deb -c "${debs[0]}" >"$folder/contents.txt"
    dpkg -x "${debs[0]}" "$folder/root"
    ;;
  *)
    echo "usage: stage.sh tree|package ..." >&2
    exit 2
    ;;
esac
