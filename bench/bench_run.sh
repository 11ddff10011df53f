#!/usr/bin/env bash
# bench_run.sh [--small] [-n RUNS]
#
# The backup run against the bare writer: a new archive of the benchmark
# corpus written by an unattended "kastello /P:... /S /X /F" (report saved,
# every saved file listed in it, statistics written) and by
# "kastello-zip a -9" with the same writer settings (level 9, subfolders,
# folder entries, paths stored) and the same threads (every core, normal
# priority, set in the program settings). Both start from no archive. Commands run
# round-robin (one uncounted warm-up round, then RUNS counted rounds), so
# drift of a shared machine hits both alike. Prints a markdown table of
# median wall time, throughput (MB/s of uncompressed corpus bytes,
# MB = 10^6), the ratio to kastello-zip and the peak resident memory.
#
# Works in build/bench (corpus, archives, profile). Needs the release build
# (built here) and the packages of scripts/install-deps.sh.
. "$(dirname "$0")/bench_common.sh"
bench_init "$@"
bench_build kastello kastello-zip
K=$ROOT/build/release/bin/kastello
KZ=$ROOT/build/release/bin/kastello-zip

W=$ROOT/build/bench${SMALL:+-small}
mkdir -p "$W/run"
bench_corpus "$W/corpus"

P=$W/run/lauf.kst
cat > "$P" <<EOF
[Options]
BackupDir=$W/run/lauf.zip
RecurseDirs=1
DirNames=1
ChkIncludeSysFiles=1
ChkIncludeHiddenFiles=1
ChkAddDirEntriesOnRecurse=1
EdtCompression=9
CbxSaveProt=1
RadProtDstPath=1
ChkProtForCopiedFiles=1
[Backup]
0=$C/*.*|Korpus
EOF

# The same engine settings on both sides: an unattended run would use half
# of the cores at a lowered priority, so the program settings give it every
# core at normal priority, as kastello-zip has by default.
rm -rf "$W/run/cfg"
mkdir -p "$W/run/cfg/Kastello"
printf '[Options]\nThreadsUnattended=%s\nLowPriorityUnattended=0\n' "$(nproc)" > "$W/run/cfg/Kastello/Kastello.ini"

declare -a LABELS CMDS
add() { LABELS+=("$1"); CMDS+=("$2"); }
add "kastello-zip a -9"  "rm -f '$W/run/zip.zip' && '$KZ' a '$W/run/zip.zip' -9 '$C' >/dev/null"
add "kastello /S /X /F"  "rm -f '$W/run/lauf.zip' && XDG_CONFIG_HOME='$W/run/cfg' '$K' '/P:$P' /S /X /F >/dev/null"

RAW=$W/run-times.tsv
: > "$RAW"
for round in $(seq 0 "$RUNS"); do
  for i in "${!CMDS[@]}"; do
    out=$( { /usr/bin/time -f '%e %M' bash -c "${CMDS[$i]}" ; } 2>&1 >/dev/null | tail -1 )
    [ "$round" -eq 0 ] || printf '%s\t%s\n' "$i" "$out" >> "$RAW"
  done
done

echo "Corpus: $(find -L "$C" -type f | wc -l) files, $((BYTES / 1000000)) MB; archives $(($(stat -c %s "$W/run/zip.zip") / 1000000)) MB (kastello-zip) and $(($(stat -c %s "$W/run/lauf.zip") / 1000000)) MB (kastello); $RUNS runs, medians."
echo
echo "| command | wall s (median) | MB/s | ratio to kastello-zip | peak RSS MiB |"
echo "|---|---|---|---|---|"
base=""
for i in "${!CMDS[@]}"; do
  t=$(awk -F'\t' -v i="$i" '$1 == i {split($2, f, " "); print f[1]}' "$RAW" | median)
  m=$(awk -F'\t' -v i="$i" '$1 == i {split($2, f, " "); print f[2]}' "$RAW" | sort -n | tail -1)
  [ -n "$base" ] || base=$t
  awk -v l="${LABELS[$i]}" -v t="$t" -v b="$BYTES" -v base="$base" -v m="$m" \
    'BEGIN {printf "| %s | %.2f | %.1f | %.3f | %.1f |\n", l, t, b / 1e6 / t, t / base, m / 1024}'
done
