# Sourced by the benchmark scripts: the shared options, the release build,
# the corpus and the median. Not run on its own.
#
#   bench_init "$@"        parses --small and -n RUNS (usage text from USAGE),
#                          sets ROOT, SMALL, RUNS; installs missing packages
#   bench_build TARGET...  builds the release build's targets (build/release)
#   bench_corpus DIR       sets C to the corpus in DIR (made there by
#                          make-corpus.sh when missing) and BYTES to its size
#   median                 median of the numbers on standard input

bench_init() {
  set -euo pipefail
  cd "$(dirname "${BASH_SOURCE[1]}")/.."
  ROOT=$(pwd)
  SMALL="" RUNS=3
  while [ $# -gt 0 ]; do
    case "$1" in
      --small) SMALL=--small; shift ;;
      -n) RUNS=$2; shift 2 ;;
      *) echo "usage: ${USAGE:-$0 [--small] [-n RUNS]}" >&2; exit 2 ;;
    esac
  done
  export LC_ALL=C TZ=UTC
  ./scripts/install-deps.sh
}

bench_build() {
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKASTELLO_BUILD_TESTS=OFF >/dev/null
  cmake --build build/release --target "$@" >/dev/null
}

bench_corpus() {
  C=$1
  if [ ! -d "$C" ]; then
    local shared=${KASTELLO_SHARED_DIR:-$ROOT/../shared}
    mkdir -p "$(dirname "$C")"
    "$shared/bench/make-corpus.sh" "$C" $SMALL >&2
  fi
  BYTES=$(find -L "$C" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
}

median() {
  sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}
