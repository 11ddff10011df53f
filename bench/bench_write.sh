#!/usr/bin/env bash
# bench_write.sh [--small] [-n RUNS] [-w WARMUPS] [--no-big] [--no-7zz-create] [--only GROUPS]
#
# Speed of writing and reading, kastello-zip side by side with Info-ZIP zip
# and unzip and 7-Zip in one run, each kastello-zip row once with its
# default threads (one per core) and once with -T 1:
#   create   a new archive of the corpus at levels 9 and 6 (7zz: -mx=9, -mx=6),
#            and at level 9 with AES-256
#   test     testing zip's level-9 archive of the corpus
#   extract  extracting it into an empty folder
#   update0  updating an archive of the corpus when nothing changed, with
#            copying the archive (plain, and with fsync) as the yardstick
#   update1  the same after 1% of the files were touched (every 100th file
#            in path order gets a new modification time; restored afterwards)
#   big      peak memory while a 5 GiB file (sparse) is added (one run each;
#            --no-big leaves it out)
#   many     200,000 empty files in 200 folders: creating with -0 (against
#            zip -0) and testing that archive (against 7zz t)
# Commands of a group run round-robin: WARMUPS uncounted rounds (default 1),
# then RUNS counted rounds, so drift of a shared machine hits all rows alike.
# Untimed preparation (removing or copying the archive) runs right before
# each timed command, followed by sync: the disk writes of the preparation
# (a copied archive, a removed tree) are not billed to the command after it,
# which matters for the commands that fsync their output. Prints markdown tables: median wall time, min-max,
# median CPU time (user + sys), peak resident memory, output size,
# throughput (MB/s of corpus bytes, MB = 10^6), and the checks of the
# targets. --no-7zz-create leaves out 7-Zip's create rows (its level 9 is
# several times slower than zip's). --only runs just the groups named in a
# comma-separated list (for example --only many).
#
# Works in build/bench-write (its own corpus, archives, raw times). Needs the
# release build (built here) and the packages of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SMALL="" RUNS=3 WARMUPS=1 BIG=1 SZ_CREATE=1 ONLY=""
while [ $# -gt 0 ]; do
  case "$1" in
    --small) SMALL=--small; shift ;;
    -n) RUNS=$2; shift 2 ;;
    -w) WARMUPS=$2; shift 2 ;;
    --no-big) BIG=0; shift ;;
    --no-7zz-create) SZ_CREATE=0; shift ;;
    --only) ONLY=",$2,"; shift 2 ;;
    *) echo "usage: $0 [--small] [-n RUNS] [-w WARMUPS] [--no-big] [--no-7zz-create] [--only GROUPS]" >&2; exit 2 ;;
  esac
done
export LC_ALL=C TZ=UTC

./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKASTELLO_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target kastello-zip >/dev/null
KZ=$ROOT/build/release/bin/kastello-zip

W=$ROOT/build/bench-write${SMALL:+-small}
C=$W/corpus
mkdir -p "$W"
if [ ! -d "$C" ]; then
  SHARED=${KASTELLO_SHARED_DIR:-$ROOT/../shared}
  "$SHARED/bench/make-corpus.sh" "$C" $SMALL >&2
fi
BYTES=$(find "$C" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
FILES=$(find "$C" -type f | wc -l)

# --- the commands -----------------------------------------------------------
# add GROUP LABEL OUTPUT PREP CMD   (PREP and CMD run in the corpus folder)
G=() L=() O=() P=() X=()
add() { G+=("$1"); L+=("$2"); O+=("$3"); P+=("$4"); X+=("$5"); }
for lvl in 9 6; do
  add create "kastello-zip a -$lvl"      "$W/k$lvl.zip"  "rm -f '$W/k$lvl.zip'"  "'$KZ' a '$W/k$lvl.zip' -$lvl . >/dev/null"
  add create "kastello-zip a -$lvl -T 1" "$W/k$lvl-1.zip" "rm -f '$W/k$lvl-1.zip'" "'$KZ' a '$W/k$lvl-1.zip' -$lvl -T 1 . >/dev/null"
  add create "zip -r -$lvl -q"           "$W/z$lvl.zip"  "rm -f '$W/z$lvl.zip'"  "zip -r -$lvl -q '$W/z$lvl.zip' ."
  [ "$SZ_CREATE" = 0 ] ||
    add create "7zz a -tzip -mx=$lvl"    "$W/s$lvl.zip"  "rm -f '$W/s$lvl.zip'"  "7zz a -tzip -mx=$lvl -bd '$W/s$lvl.zip' . >/dev/null"
done
printf 'Geheim-42\n' > "$W/passwort"
add create "kastello-zip a -9 --aes 256"      "$W/ka.zip"   "rm -f '$W/ka.zip'"   "'$KZ' a '$W/ka.zip' -9 --passwort-datei '$W/passwort' --aes 256 . >/dev/null"
add create "kastello-zip a -9 --aes 256 -T 1" "$W/ka-1.zip" "rm -f '$W/ka-1.zip'" "'$KZ' a '$W/ka-1.zip' -9 -T 1 --passwort-datei '$W/passwort' --aes 256 . >/dev/null"
A=$W/base-z9.zip
add test "kastello-zip t"        "" ":" "'$KZ' t '$A' >/dev/null"
add test "kastello-zip t -T 1"   "" ":" "'$KZ' t -T 1 '$A' >/dev/null"
add test "unzip -tq"             "" ":" "unzip -tq '$A' >/dev/null"
add test "7zz t"                 "" ":" "7zz t '$A' >/dev/null"
add test "7zz t -mmt1"           "" ":" "7zz t -mmt1 '$A' >/dev/null"
add extract "kastello-zip x"      "" "rm -rf '$W/x'" "'$KZ' x '$A' -d '$W/x' >/dev/null"
add extract "kastello-zip x -T 1" "" "rm -rf '$W/x'" "'$KZ' x -T 1 '$A' -d '$W/x' >/dev/null"
add extract "unzip -q"            "" "rm -rf '$W/x'" "unzip -q '$A' -d '$W/x'"
add extract "7zz x"               "" "rm -rf '$W/x'" "7zz x -y -o'$W/x' '$A' >/dev/null"
for g in update0 update1; do
  add $g "kastello-zip u -9"      "$W/uk.zip" "cp '$W/base-k9.zip' '$W/uk.zip'" "'$KZ' u '$W/uk.zip' -9 . >/dev/null"
  add $g "kastello-zip u -9 -T 1" "$W/uk.zip" "cp '$W/base-k9.zip' '$W/uk.zip'" "'$KZ' u '$W/uk.zip' -9 -T 1 . >/dev/null"
  add $g "zip -r -u -9 -q"        "$W/uz.zip" "cp '$W/base-z9.zip' '$W/uz.zip'" "zip -r -u -9 -q '$W/uz.zip' . || [ \$? -eq 12 ]"
  add $g "7zz u -tzip -mx=9"      "$W/us.zip" "cp '$W/base-z9.zip' '$W/us.zip'" "7zz u -tzip -mx=9 -bd '$W/us.zip' . >/dev/null"
  add $g "cp archive"             "$W/cp.zip" "rm -f '$W/cp.zip'" "cp '$W/base-k9.zip' '$W/cp.zip'"
  add $g "cp archive + fsync"     "$W/cp.zip" "rm -f '$W/cp.zip'" "cp '$W/base-k9.zip' '$W/cp.zip' && sync '$W/cp.zip'"
done
add big "kastello-zip a -6 (5 GiB file)"      "$W/big-k.zip" "rm -f '$W/big-k.zip'" "'$KZ' a '$W/big-k.zip' -6 '$W/big/five.bin' >/dev/null"
add big "kastello-zip a -6 -T 1 (5 GiB file)" "$W/big-k.zip" "rm -f '$W/big-k.zip'" "'$KZ' a '$W/big-k.zip' -6 -T 1 '$W/big/five.bin' >/dev/null"
add big "zip -6 -q (5 GiB file)"              "$W/big-z.zip" "rm -f '$W/big-z.zip'" "zip -6 -q '$W/big-z.zip' '$W/big/five.bin'"
# The many-entries rows run in their own folder of empty files.
M=$W/many
add many "kastello-zip a -0"      "$W/mk.zip"   "rm -f '$W/mk.zip'"   "cd '$M' && '$KZ' a '$W/mk.zip' -0 . >/dev/null"
add many "kastello-zip a -0 -T 1" "$W/mk-1.zip" "rm -f '$W/mk-1.zip'" "cd '$M' && '$KZ' a '$W/mk-1.zip' -0 -T 1 . >/dev/null"
add many "zip -r -0 -q"           "$W/mz.zip"   "rm -f '$W/mz.zip'"   "cd '$M' && zip -r -0 -q '$W/mz.zip' ."
add many "kastello-zip t (200,000 entries)"      "" ":" "'$KZ' t '$W/mz.zip' >/dev/null"
add many "kastello-zip t -T 1 (200,000 entries)" "" ":" "'$KZ' t -T 1 '$W/mz.zip' >/dev/null"
add many "7zz t (200,000 entries)"               "" ":" "7zz t '$W/mz.zip' >/dev/null"

wanted() { [ -z "$ONLY" ] || [[ "$ONLY" == *",$1,"* ]]; }

RAW=$W/write-times.tsv
: > "$RAW"
# run_one IDX ROUND: preparation, then the timed command (wall, user, sys, peak RSS KiB);
# the wall time is taken around /usr/bin/time, at nanosecond resolution.
run_one() {
  local i=$1 r=$2 out
  (cd "$C" && eval "${P[i]}")
  sync
  local t0 t1
  t0=$(date +%s%N)
  out=$( { (cd "$C" && /usr/bin/time -f '%U %S %M' bash -c "${X[i]}" >/dev/null) ; } 2>&1 | tail -1 )
  t1=$(date +%s%N)
  out="$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f", (b - a) / 1e9}') $out"
  [ "$r" -eq 0 ] || printf '%s\t%s\t%s\n' "${G[i]}" "$i" "$out" >> "$RAW"
}
run_group() {
  local g=$1 rounds=$2 warmups=${3:-$WARMUPS} r i
  for ((r = 1 - warmups; r <= rounds; r++)); do
    for i in "${!G[@]}"; do
      if [ "${G[i]}" = "$g" ]; then run_one "$i" "$((r > 0 ? r : 0))"; fi
    done
  done
}

TOUCHED=$W/touched.tsv
restore_touched() {
  [ -s "$TOUCHED" ] || return 0
  local t s p
  while IFS=$'\t' read -r t s p; do (cd "$C" && touch -d "@$t" -- "$p"); done < "$TOUCHED"
  rm -f "$TOUCHED"
}
trap restore_touched EXIT

if wanted create; then
  echo "create ($RUNS runs)" >&2
  run_group create "$RUNS"
  cp "$W/k9.zip" "$W/base-k9.zip"
  cp "$W/z9.zip" "$W/base-z9.zip"
fi
for f in base-k9.zip base-z9.zip; do
  [ -f "$W/$f" ] || (cd "$C" && if [ "$f" = base-k9.zip ]; then "$KZ" a "$W/$f" -9 . >/dev/null; else zip -r -9 -q "$W/$f" .; fi)
done
if wanted test || wanted extract; then
  echo "test and extract" >&2
  ! wanted test || run_group test "$RUNS"
  ! wanted extract || run_group extract "$RUNS"
  rm -rf "$W/x"
fi
if wanted update; then
  echo "update, nothing changed" >&2
  run_group update0 "$RUNS"
  (cd "$C" && find . -type f -printf '%T@\t%s\t%p\n' | sort -t "$(printf '\t')" -k3,3 | awk 'NR % 100 == 50') > "$TOUCHED"
  NOW=$(date +%s)
  cut -f3 "$TOUCHED" | (cd "$C" && tr '\n' '\0' | xargs -0 touch -d "@$NOW" --)
  TOUCHED_FILES=$(wc -l < "$TOUCHED")
  TOUCHED_BYTES=$(awk -F'\t' '{s += $2} END {print s + 0}' "$TOUCHED")
  echo "update, 1% touched" >&2
  run_group update1 "$RUNS"
  restore_touched
fi
if [ "$BIG" = 1 ] && wanted big; then
  mkdir -p "$W/big"
  [ -f "$W/big/five.bin" ] || truncate -s 5G "$W/big/five.bin"
  echo "5 GiB file" >&2
  # Read once before the timed rows, so that the first row does not pay for
  # the file's first reading alone.
  cat "$W/big/five.bin" > /dev/null
  run_group big 1 0
  rm -f "$W/big-k.zip" "$W/big-z.zip"
fi
if wanted many; then
  if [ ! -d "$M" ]; then
    python3 - "$M" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(200):
    folder = os.path.join(root, "d%03d" % d)
    os.makedirs(folder)
    for f in range(1000):
        open(os.path.join(folder, "f%04d.txt" % f), "w").close()
PY
  fi
  # The test rows read zip's archive: make it once before the round-robin.
  [ -f "$W/mz.zip" ] || (cd "$M" && zip -r -0 -q "$W/mz.zip" .)
  echo "200,000 empty files" >&2
  run_group many "$RUNS"
fi

# --- tables -----------------------------------------------------------------
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
field() { awk -F'\t' -v i="$1" -v f="$2" '$2 == i {split($3, v, " "); print (f == 5) ? v[2] + v[3] : v[f]}' "$RAW"; }
declare -A WALL SIZE RSS
table() {
  local g=$1 title=$2 i
  echo
  echo "### $title"
  echo
  echo "| command | wall s median | wall min-max | CPU s median | peak RSS MiB | output MB | MB/s |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  for i in "${!G[@]}"; do
    [ "${G[i]}" = "$g" ] || continue
    local wall lo hi cpu rss out
    wall=$(field "$i" 1 | median); lo=$(field "$i" 1 | sort -g | head -1); hi=$(field "$i" 1 | sort -g | tail -1)
    cpu=$(field "$i" 5 | median); rss=$(field "$i" 4 | sort -g | tail -1)
    out=0
    [ -z "${O[i]}" ] || out=$(stat -c %s "${O[i]}" 2>/dev/null || echo 0)
    WALL["$g/${L[i]}"]=$wall; SIZE["$g/${L[i]}"]=$out; RSS["$g/${L[i]}"]=$rss
    awk -v l="${L[i]}" -v w="$wall" -v lo="$lo" -v hi="$hi" -v c="$cpu" -v m="$rss" -v o="$out" -v b="$BYTES" -v g="$g" \
      'BEGIN {printf "| `%s` | %.3f | %.3f-%.3f | %.2f | %.1f | %s | %s |\n", l, w, lo, hi, c, m / 1024,
              (o > 0 ? sprintf("%.1f", o / 1e6) : "-"),
              (g == "create" || g == "test" || g == "extract" ? sprintf("%.1f", b / 1e6 / w) : "-")}'
  done
}

echo "## Speed: kastello-zip, Info-ZIP zip and unzip, 7-Zip"
echo
echo "Corpus: $FILES files, $BYTES bytes ($((BYTES / 1000000)) MB); $RUNS counted runs after $WARMUPS warm-up round(s), round-robin, medians."
echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(uname -sr), load average at the end $(cut -d' ' -f1-3 /proc/loadavg)."
echo "Tools: $(zip -v | sed -n 2p | sed -E 's/^This is (Zip [0-9.]+).*/\1/'), $(unzip -v | head -1 | cut -d' ' -f1-2), $(7zz | sed -n 2p | cut -d' ' -f1-3); kastello-zip release build of $(git rev-parse --short HEAD)."
! wanted create || table create "Creating an archive"
! wanted test || table test "Testing zip's level-9 archive"
! wanted extract || table extract "Extracting zip's level-9 archive"
if wanted update; then
  table update0 "Updating, nothing changed"
  table update1 "Updating, 1% of the files touched ($TOUCHED_FILES files, $(awk -v b="$TOUCHED_BYTES" 'BEGIN {printf "%.1f", b / 1e6}') MB)"
fi
[ "$BIG" = 1 ] && wanted big && table big "Adding a 5 GiB file (sparse), one run"
! wanted many || table many "200,000 empty files in 200 folders"

echo
echo "### Checks"
echo
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }
for t in "" " -T 1"; do
  if wanted create; then
    echo "- create -9$t: throughput ratio kastello/zip $(ratio "${WALL[create/zip -r -9 -q]}" "${WALL[create/kastello-zip a -9$t]}") (target >= 5.00), size ratio $(ratio "${SIZE[create/kastello-zip a -9$t]}" "${SIZE[create/zip -r -9 -q]}") (target <= 1.00)"
    echo "- create -9 AES-256$t: throughput ratio kastello/zip $(ratio "${WALL[create/zip -r -9 -q]}" "${WALL[create/kastello-zip a -9 --aes 256$t]}") (target >= 4.50)"
    echo "- create -6$t: throughput ratio kastello/zip $(ratio "${WALL[create/zip -r -6 -q]}" "${WALL[create/kastello-zip a -6$t]}") (target >= 4.00), size ratio $(ratio "${SIZE[create/kastello-zip a -6$t]}" "${SIZE[create/zip -r -6 -q]}") (target <= 1.00)"
  fi
  ! wanted test || echo "- test$t: throughput ratio kastello/unzip $(ratio "${WALL[test/unzip -tq]}" "${WALL[test/kastello-zip t$t]}") (target >= 6.00), kastello/7zz $(ratio "${WALL[test/7zz t]}" "${WALL[test/kastello-zip t$t]}") (target >= 3.50)"
  ! wanted extract || echo "- extract$t: throughput ratio kastello/unzip $(ratio "${WALL[extract/unzip -q]}" "${WALL[extract/kastello-zip x$t]}") (target >= 3.00)"
  ! wanted update || echo "- update, 1% touched$t: time ratio kastello/zip -u $(ratio "${WALL[update1/kastello-zip u -9$t]}" "${WALL[update1/zip -r -u -9 -q]}") (target <= 0.80)"
  if wanted many; then
    echo "- 200,000 empty files, create -0$t: time ratio kastello/zip $(ratio "${WALL[many/kastello-zip a -0$t]}" "${WALL[many/zip -r -0 -q]}") (target <= 0.80), memory ratio $(ratio "${RSS[many/kastello-zip a -0$t]}" "${RSS[many/zip -r -0 -q]}") (target <= 1.00)"
    echo "- 200,000 entries, test$t: ${WALL[many/kastello-zip t$t (200,000 entries)]} s (target <= 0.30), time ratio kastello/7zz $(ratio "${WALL[many/kastello-zip t$t (200,000 entries)]}" "${WALL[many/7zz t (200,000 entries)]}")"
  fi
done
! wanted update || echo "- update, nothing changed: time ratio kastello/zip -u $(ratio "${WALL[update0/kastello-zip u -9]}" "${WALL[update0/zip -r -u -9 -q]}"), kastello/cp $(ratio "${WALL[update0/kastello-zip u -9]}" "${WALL[update0/cp archive]}") (no target: the archive is left as it is)"
peak=0
for k in "${!RSS[@]}"; do
  case "$k" in many/*) continue ;; */kastello*) if [ "${RSS[$k]}" -gt "$peak" ]; then peak=${RSS[$k]}; fi ;; esac
done
echo "- peak memory of kastello-zip over all runs: $(awk -v m="$peak" 'BEGIN {printf "%.1f", m / 1024}') MiB (target < 64; the 200,000-entry rows are not counted)"
