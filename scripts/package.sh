#!/usr/bin/env bash
# Builds the Debian package kastello_<version>_amd64.deb from this checkout
# (release build, installs what is missing) and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DKASTELLO_BUILD_TESTS=OFF >/dev/null
cmake --build build/package
(cd build/package && cpack -G DEB >/dev/null)
ls "$(pwd)"/build/package/kastello_*_amd64.deb
