#!/usr/bin/env bash
# Builds the archive concurrency, writer and reader tests with
# ThreadSanitizer in build/tsan and runs them: the worker threads that
# deflate, inflate and read ahead must not race with the run on the calling
# thread.
#   scripts/tsan.sh [GTEST_FILTER]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKASTELLO_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" "${launcher[@]}" >/dev/null
cmake --build build/tsan --target archive_concurrency_tests archive_writer_tests archive_reader_tests -j"$(nproc)"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
filter=${1:-*}
status=0
for t in archive_concurrency_tests archive_writer_tests archive_reader_tests; do
  echo "== $t (ThreadSanitizer)"
  build/tsan/bin/$t --gtest_brief=1 --gtest_filter="$filter" || status=1
done
exit $status
