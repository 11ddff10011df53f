#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (build/fuzz) and fuzzes them, all at once, each
# at the lowest priority.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]    default: 1800 seconds, every target
#
# Targets: reader, legacy, profile, methods, deflate64 (see fuzz/README.md). Seeds: archives the
# peer tools make and the shared fixtures (../shared/fixtures beside the
# checkout, read in place when present). New inputs collect in
# build/fuzz/corpus/<target>; crashes, leaks, time-outs and out-of-memory
# inputs in build/fuzz/artifacts/<target>; libFuzzer's output in
# build/fuzz/fuzz-<target>.log. The script exits 1 when any target found one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-1800}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(reader legacy profile methods deflate64); fi

./scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKASTELLO_FUZZ=ON -DKASTELLO_BUILD_TESTS=OFF -DKASTELLO_WERROR=ON
cmake --build build/fuzz --target "${targets[@]/#/fuzz_}"

fixtures="$root/../shared/fixtures"
if [ -d "$fixtures" ]; then
  fixtures=$(cd "$fixtures" && pwd)
else
  echo "fuzz: no shared fixtures at $fixtures, seeding from the peer tools' archives only" >&2
  fixtures=""
fi
/usr/bin/python3 fuzz/make_seeds.py build/fuzz/seeds ${fixtures:+--fixtures "$fixtures"}

pids=()
for t in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$t" "build/fuzz/artifacts/$t"
  extra=()
  if [ "$t" = reader ] && [ -n "$fixtures" ]; then extra+=("$fixtures/zip"); fi
  nice -n 19 "build/fuzz/fuzz/fuzz_$t" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$root/build/fuzz/artifacts/$t/" \
    "build/fuzz/corpus/$t" "build/fuzz/seeds/$t" "fuzz/regressions/$t" "${extra[@]}" \
    >"build/fuzz/fuzz-$t.log" 2>&1 &
  pids+=($!)
  echo "fuzz: $t runs for $seconds s (process $!, log build/fuzz/fuzz-$t.log)"
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then status=1; fi
  echo "== $t"
  grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' "build/fuzz/fuzz-$t.log" || true
  grep -aE '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "build/fuzz/fuzz-$t.log" | tail -n 1 || true
  ls "build/fuzz/artifacts/$t"
done
exit $status
