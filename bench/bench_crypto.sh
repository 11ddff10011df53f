#!/usr/bin/env bash
# bench_crypto.sh [--small] [-n RUNS]
#
# Cost of encryption: a backup of the corpus at level 6 written by
# kastello-zip without encryption, with the traditional cipher and with
# AES-256, side by side in one run (one uncounted warm-up round, then RUNS
# counted rounds, round-robin). Prints median wall times and the ratios to the
# unencrypted run. Targets: AES-256 at most 1.15x, traditional at most 1.25x
# (its CRC pass reads every file twice).
#
# Works in build/bench-crypto; a corpus already made by bench_read.sh or
# bench_write.sh (build/bench, build/bench-write) is used when present.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SMALL="" RUNS=3
while [ $# -gt 0 ]; do
  case "$1" in
    --small) SMALL=--small; shift ;;
    -n) RUNS=$2; shift 2 ;;
    *) echo "usage: $0 [--small] [-n RUNS]" >&2; exit 2 ;;
  esac
done
export LC_ALL=C TZ=UTC

./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKASTELLO_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target kastello-zip >/dev/null
KZ=$ROOT/build/release/bin/kastello-zip

W=$ROOT/build/bench-crypto${SMALL:+-small}
mkdir -p "$W"
C=""
for candidate in "$ROOT/build/bench${SMALL:+-small}/corpus" "$ROOT/build/bench-write${SMALL:+-small}/corpus"; do
  [ -d "$candidate" ] && C=$candidate && break
done
if [ -z "$C" ]; then
  C=$W/corpus
  SHARED=${KASTELLO_SHARED_DIR:-$ROOT/../shared}
  "$SHARED/bench/make-corpus.sh" "$C" $SMALL >&2
fi
BYTES=$(find -L "$C" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
printf 'Geheim-42\n' > "$W/passwort"

LABELS=("ohne Verschlüsselung" "traditionell" "AES-256")
OPTS=("" "--passwort-datei '$W/passwort'" "--passwort-datei '$W/passwort' --aes 256")
RAW=$W/times.tsv
: > "$RAW"
for round in $(seq 0 "$RUNS"); do
  for i in "${!LABELS[@]}"; do
    rm -f "$W/a$i.zip"
    t=$( { /usr/bin/time -f '%e' bash -c "cd '$C' && '$KZ' a '$W/a$i.zip' -6 ${OPTS[$i]} . >/dev/null" ; } 2>&1 | tail -1 )
    [ "$round" -eq 0 ] || printf '%s\t%s\n' "$i" "$t" >> "$RAW"
  done
done

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
echo "Corpus: $(find -L "$C" -type f | wc -l) files, $((BYTES / 1000000)) MB; level 6; $RUNS runs, medians."
echo
echo "| backup | wall s (median) | MB/s | ratio to unencrypted | target |"
echo "|---|---|---|---|---|"
base=$(awk -F'\t' '$1 == 0 {print $2}' "$RAW" | median)
targets=("" "≤ 1.25" "≤ 1.15")
for i in "${!LABELS[@]}"; do
  t=$(awk -F'\t' -v i="$i" '$1 == i {print $2}' "$RAW" | median)
  awk -v l="${LABELS[$i]}" -v t="$t" -v b="$BYTES" -v base="$base" -v tg="${targets[$i]}" \
    'BEGIN {printf "| %s | %.2f | %.1f | %.3f | %s |\n", l, t, b / 1e6 / t, t / base, tg}'
done
