#!/usr/bin/env bash
# Installs what is missing, builds the release build and runs the program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKASTELLO_BUILD_TESTS=OFF
cmake --build build/release
if [ $# -eq 0 ]; then
  exec build/release/bin/kastello-zip --help
fi
exec build/release/bin/kastello-zip "$@"
