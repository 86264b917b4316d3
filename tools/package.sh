#!/usr/bin/env bash
# Builds the Debian package of Miravo, build-package/miravo_<version>_<arch>.deb:
# a Release build without the tests and benchmarks in build-package/, then
# CPack's DEB generator over its install rules (packaging/CMakeLists.txt).
# Install it with: sudo apt install ./build-package/miravo_<version>_<arch>.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/deps.sh"
miravo_install_deps
build="$root/build-package"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVO_TESTS=OFF -DMIRAVO_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/miravo_*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/miravo_*.deb
