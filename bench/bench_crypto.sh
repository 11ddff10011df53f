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
. "$(dirname "$0")/bench_common.sh"
bench_init "$@"
bench_build kastello-zip
KZ=$ROOT/build/release/bin/kastello-zip

W=$ROOT/build/bench-crypto${SMALL:+-small}
mkdir -p "$W"
# A corpus made by another benchmark is used when there is one.
CORPUS=$W/corpus
for candidate in "$ROOT/build/bench${SMALL:+-small}/corpus" "$ROOT/build/bench-write${SMALL:+-small}/corpus"; do
  [ -d "$candidate" ] && CORPUS=$candidate && break
done
bench_corpus "$CORPUS"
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
