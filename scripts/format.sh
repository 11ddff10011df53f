#!/usr/bin/env bash
# Formats the C++ sources of the project with clang-format (.clang-format at
# the top). With --check nothing is changed: the script lists what differs
# and fails when anything does (CI runs it so).
#
#   scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "format: the files above differ from the project's format; run scripts/format.sh" >&2
    exit 1
  fi
  echo "format: ${#files[@]} files as clang-format formats them"
else
  clang-format -i "${files[@]}"
fi
