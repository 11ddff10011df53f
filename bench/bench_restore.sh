#!/usr/bin/env bash
# bench_restore.sh [--small] [-n RUNS]
#
# The restore page, measured:
#   open     an archive of 200,000 empty files in 200 folders (made by
#            Info-ZIP zip -0) read and shown in the page's tree model
#            (bench/tree_model.cpp): the medians of the time to read the
#            directory, the time to build the model and show its first
#            levels, and the heap held by the directory and by the model;
#   restore  the corpus of ../shared/bench/make-corpus.sh, archived by zip -9,
#            restored into an empty folder through the page's code path (the
#            restore plan and run, bench/restore_run.cpp) and by kastello-zip x,
#            round-robin, each after a sync: median wall times and their ratio.
#
# Works in build/bench-restore. Needs the release build (built here).
. "$(dirname "$0")/bench_common.sh"
USAGE="$0 [--small] [-n RUNS]"
bench_init "$@"
bench_build bench_tree_model bench_restore_run kastello-zip
W=$ROOT/build/bench-restore
mkdir -p "$W"
if [ ! -f "$W/many.zip" ]; then
  rm -rf "$W/many"
  python3 - "$W/many" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(200):
    folder = os.path.join(root, "ordner%03d" % d)
    os.makedirs(folder)
    for f in range(1000):
        open(os.path.join(folder, "datei%04d.txt" % f), "w").close()
PY
  (cd "$W" && zip -0 -r -q many.zip many)
  rm -rf "$W/many"
fi
for _ in $(seq "$RUNS"); do
  build/release/bin/bench_tree_model "$W/many.zip"
done >"$W/runs.tsv"
entries=$(cut -f1 "$W/runs.tsv" | head -1)
read_s=$(cut -f2 "$W/runs.tsv" | median)
model_s=$(cut -f3 "$W/runs.tsv" | median)
dir_mib=$(cut -f4 "$W/runs.tsv" | median)
model_mib=$(cut -f5 "$W/runs.tsv" | median)
echo "| entries | read directory s | build and show model s | total s | directory MiB | model MiB | model / directory |"
echo "|---:|---:|---:|---:|---:|---:|---:|"
awk -v e="$entries" -v r="$read_s" -v m="$model_s" -v d="$dir_mib" -v mm="$model_mib" \
  'BEGIN {printf "| %d | %.3f | %.3f | %.3f | %.1f | %.1f | %.2f |\n", e, r, m, r + m, d, mm, mm / d}'

bench_corpus "$W/corpus${SMALL:+-small}"
archive=$W/corpus${SMALL:+-small}.zip
[ -f "$archive" ] || (cd "$C" && zip -r -9 -q "$archive" .)
: >"$W/restore.tsv"
for _ in $(seq "$RUNS"); do
  for who in page zip; do
    rm -rf "$W/out" && mkdir "$W/out" && sync
    start=$(date +%s.%N)
    if [ "$who" = page ]; then
      build/release/bin/bench_restore_run "$archive" "$W/out"
    else
      build/release/bin/kastello-zip x -d "$W/out" "$archive" >/dev/null
    fi
    end=$(date +%s.%N)
    awk -v w="$who" -v s="$start" -v e="$end" 'BEGIN {print w, e - s}' >>"$W/restore.tsv"
  done
done
rm -rf "$W/out"
page_s=$(awk '$1 == "page" {print $2}' "$W/restore.tsv" | median)
zip_s=$(awk '$1 == "zip" {print $2}' "$W/restore.tsv" | median)
echo
echo "| restore of the corpus (MB) | kastello-zip x s | page's code path s | ratio |"
echo "|---:|---:|---:|---:|"
awk -v b="$BYTES" -v z="$zip_s" -v p="$page_s" 'BEGIN {printf "| %.0f | %.2f | %.2f | %.2f |\n", b / 1e6, z, p, p / z}'
