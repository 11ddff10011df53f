#!/usr/bin/env bash
# bench_read.sh [--small] [-n RUNS]
#
# Integrity test and extraction of a zip -9 archive of the benchmark corpus,
# kastello-zip side by side with unzip and 7-Zip in one run. Commands run
# round-robin (one uncounted warm-up round, then RUNS counted rounds), so
# drift of a shared machine hits all rows alike. Prints a markdown table of
# median wall time, throughput (MB/s of uncompressed corpus bytes, MB = 10^6),
# the ratio to unzip and the peak resident memory.
#
# Works in build/bench (corpus, archive, outputs). Needs the release build
# (built here) and the packages of scripts/install-deps.sh.
. "$(dirname "$0")/bench_common.sh"
bench_init "$@"
bench_build kastello-zip
KZ=$ROOT/build/release/bin/kastello-zip

W=$ROOT/build/bench${SMALL:+-small}
bench_corpus "$W/corpus"
A=$W/corpus-zip9.zip
[ -s "$A" ] || (cd "$C" && zip -qr9 "$A" .)

declare -a LABELS CMDS
add() { LABELS+=("$1"); CMDS+=("$2"); }
add "unzip -tq"            "unzip -tq '$A' >/dev/null"
add "7zz t"                "7zz t '$A' >/dev/null"
add "7zz t -mmt1"          "7zz t -mmt1 '$A' >/dev/null"
add "kastello-zip t"       "'$KZ' t '$A' >/dev/null"
add "unzip -q (extract)"   "rm -rf '$W/x' && unzip -q '$A' -d '$W/x'"
add "7zz x (extract)"      "rm -rf '$W/x' && 7zz x -y -o'$W/x' '$A' >/dev/null"
add "kastello-zip x (extract)" "rm -rf '$W/x' && '$KZ' x '$A' -d '$W/x' >/dev/null"

RAW=$W/read-times.tsv
: > "$RAW"
for round in $(seq 0 "$RUNS"); do
  for i in "${!CMDS[@]}"; do
    out=$( { /usr/bin/time -f '%e %M' bash -c "${CMDS[$i]}" ; } 2>&1 >/dev/null | tail -1 )
    [ "$round" -eq 0 ] || printf '%s\t%s\n' "$i" "$out" >> "$RAW"
  done
done

echo "Corpus: $(find -L "$C" -type f | wc -l) files, $((BYTES / 1000000)) MB; archive $(($(stat -c %s "$A") / 1000000)) MB (zip -9); $RUNS runs, medians."
echo
echo "| command | wall s (median) | MB/s | ratio to unzip | peak RSS MiB |"
echo "|---|---|---|---|---|"
base_test="" base_x=""
for i in "${!CMDS[@]}"; do
  t=$(awk -F'\t' -v i="$i" '$1 == i {split($2, f, " "); print f[1]}' "$RAW" | median)
  m=$(awk -F'\t' -v i="$i" '$1 == i {split($2, f, " "); print f[2]}' "$RAW" | sort -n | tail -1)
  case "${LABELS[$i]}" in
    "unzip -tq") base_test=$t ;;
    "unzip -q (extract)") base_x=$t ;;
  esac
  base=$base_test
  case "${LABELS[$i]}" in *extract*) base=$base_x ;; esac
  awk -v l="${LABELS[$i]}" -v t="$t" -v b="$BYTES" -v base="$base" -v m="$m" \
    'BEGIN {printf "| %s | %.2f | %.1f | %.2f | %.1f |\n", l, t, b / 1e6 / t, base / t, m / 1024}'
done
