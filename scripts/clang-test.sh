#!/usr/bin/env bash
# Builds the test suite with clang (build/clang, optimised with debug
# information, warnings as errors) and runs it with CTest, so the tree keeps
# building with both compilers. The sanitizer build of ./test.sh stays the
# gcc build.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKASTELLO_WERROR=ON "$@"
cmake --build build/clang
ctest --test-dir build/clang --output-on-failure -j "$(nproc)"
