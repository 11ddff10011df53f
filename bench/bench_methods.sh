#!/usr/bin/env bash
# bench_methods.sh [-n RUNS]
#
# Testing one 100 MB file packed with each method the reader decodes but the
# writer never writes (Deflate64, bzip2, LZMA, XZ, Zstandard, PPMd), and with
# deflate for comparison: kastello-zip t against 7zz t (and 7zz t -mmt1,
# since 7-Zip decodes bzip2 on several threads). The file is the corpus's big
# text file (80 MiB) followed by the first 20 MiB of its big binary. 7-Zip
# packs every method it writes into ZIP; Zstandard (which Debian's 7-Zip does
# not write) is packed by zstd -3 and wrapped into a ZIP entry by the test
# helper tests/archive/reader/method_archives.py.
#
# Commands run round-robin (one uncounted warm-up round, then RUNS counted
# rounds), all at nice 19. Prints a markdown table of median wall time,
# throughput (MB/s of uncompressed bytes, MB = 10^6), the ratio of
# kastello-zip's time to 7zz t's and the peak resident memory.
#
# Works in build/bench (corpus, archives). Needs the release build of
# kastello-zip (build/release, built under the shared build lock).
USAGE="$0 [-n RUNS]"
. "$(dirname "$0")/bench_common.sh"
bench_init "$@"
flock /tmp/kastello-build.lock bash -c "$(declare -f bench_build); bench_build kastello-zip"
KZ=$ROOT/build/release/bin/kastello-zip

W=$ROOT/build/bench
bench_corpus "$W/corpus"
M=$W/methods
mkdir -p "$M"
F=$M/mixed.bin
if [ ! -s "$F" ]; then
  cat "$C/big/$(ls "$C/big" | grep -i "\.txt$" | head -1)" > "$F"
  head -c $((100000000 - $(stat -c %s "$F"))) "$C/big/$(ls "$C/big" | grep -i bin | head -1)" >> "$F"
fi
BYTES=$(stat -c %s "$F")

declare -a NAMES
for m in Deflate Deflate64 BZip2 LZMA XZ PPMd; do
  [ -s "$M/$m.zip" ] || (cd "$M" && nice -n 19 7zz a -tzip -mm=$m "$m.zip" mixed.bin >/dev/null)
  NAMES+=("$m")
done
[ -s "$M/Zstandard.zip" ] || (mkdir -p "$M/zs" && cd "$M" &&
  nice -n 19 python3 "$ROOT/tests/archive/reader/method_archives.py" zs wrap zstd mixed.bin && mv zs/a.zip Zstandard.zip)
NAMES+=(Zstandard)

RAW=$M/times.tsv
: > "$RAW"
for round in $(seq 0 "$RUNS"); do
  for n in "${NAMES[@]}"; do
    for tool in 7zz 7zz1 kz; do
      case $tool in
        7zz) cmd="7zz t '$M/$n.zip'" ;;
        7zz1) cmd="7zz t -mmt1 '$M/$n.zip'" ;;
        kz) cmd="'$KZ' t '$M/$n.zip'" ;;
      esac
      out=$( { /usr/bin/time -f '%e %M' nice -n 19 bash -c "$cmd >/dev/null" ; } 2>&1 | tail -1 )
      [ "$round" -eq 0 ] || printf '%s\t%s\t%s\n' "$n" "$tool" "$out" >> "$RAW"
    done
  done
done

echo "File: $BYTES bytes (corpus big text + binary); $RUNS runs, medians, nice 19."
echo
echo "| method | archive MB | 7zz t s | 7zz t -mmt1 s | kastello-zip t s | kastello-zip MB/s | kastello / 7zz t | kastello / 7zz -mmt1 | kastello peak RSS MiB |"
echo "|---|---|---|---|---|---|---|---|---|"
for n in "${NAMES[@]}"; do
  get() { awk -F'\t' -v n="$n" -v t="$1" '$1 == n && $2 == t {split($3, f, " "); print f['"$2"']}' "$RAW"; }
  a=$(get 7zz 1 | median) a1=$(get 7zz1 1 | median) k=$(get kz 1 | median) r=$(get kz 2 | sort -n | tail -1)
  awk -v n="$n" -v s="$(stat -c %s "$M/$n.zip")" -v a="$a" -v a1="$a1" -v k="$k" -v b="$BYTES" -v r="$r" \
    'BEGIN {printf "| %s | %.1f | %.2f | %.2f | %.2f | %.0f | %.2f | %.2f | %.0f |\n", n, s / 1e6, a, a1, k, b / 1e6 / k, k / a, k / a1, r / 1024}'
done
