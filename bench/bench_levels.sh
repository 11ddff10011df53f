#!/usr/bin/env bash
# bench_levels.sh [--small]
#
# The sizes behind the writer's level table: every file of the corpus of up
# to a whole buffer (4 MiB, the entries libdeflate deflates in one call),
# deflated whole by zlib at levels 1..9 and by libdeflate at levels 1..12
# (bench/level_sizes.cpp, built here with g++ against the system's zlib and
# libdeflate). Prints one line per library and level: input bytes, output
# bytes, CPU seconds on one thread. The writer maps each of its levels to the
# fastest libdeflate level whose output is no larger than zlib's same level.
# A second table does the same for the long files (over 4 MiB, not stored as
# incompressible) in the writer's 1 MiB pieces: zlib with the 32 KiB before
# each piece as dictionary against libdeflate without one.
#
# Works in build/bench-write (its corpus is used when present).
. "$(dirname "$0")/bench_common.sh"
USAGE="$0 [--small]"
bench_init "$@"
T=$ROOT/build/bench-tools
mkdir -p "$T"
g++ -O2 -std=c++20 bench/level_sizes.cpp -o "$T/level_sizes" -ldeflate -lz
bench_corpus "$ROOT/build/bench-write${SMALL:+-small}/corpus"
echo "| library | level | input bytes | output bytes | CPU s |"
echo "|---|---:|---:|---:|---:|"
(cd "$C" && find . -type f | "$T/level_sizes" $((4 * 1024 * 1024))) | awk -F'\t' '{printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5}'
echo
echo "| library | level | input bytes | output bytes | CPU s |"
echo "|---|---:|---:|---:|---:|"
(cd "$C" && find . -type f | "$T/level_sizes" --pieces $((4 * 1024 * 1024))) | awk -F'\t' '{printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5}'
