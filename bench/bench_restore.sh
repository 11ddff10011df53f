#!/usr/bin/env bash
# bench_restore.sh [-n RUNS]
#
# The restore page's opening of a large archive: an archive of 200,000 empty
# files in 200 folders (made by Info-ZIP zip -0) is read and shown in the
# page's tree model (bench/tree_model.cpp). Prints the medians of the time to
# read the directory, the time to build the model and show its first levels,
# and the heap held by the directory and by the model.
#
# Works in build/bench-restore. Needs the release build (built here).
. "$(dirname "$0")/bench_common.sh"
USAGE="$0 [-n RUNS]"
bench_init "$@"
bench_build bench_tree_model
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
