#!/usr/bin/env bash
# Starts s3rver (the S3-compatible server of the tests, installed into
# build/npm by scripts/install-deps.sh) on 127.0.0.1 for a real unattended
# run against an S3 target: its data in FOLDER/data, a bucket "kastello",
# the access key S3RVER with the secret key S3RVER and every request's
# Signature V4 checked (tests/transfer/s3_server.js). It writes FOLDER/s3.kst,
# a profile that backs up the example data and copies the archive there:
#
#   scripts/s3-server.sh FOLDER [BUILD_DIR]
#
# It prints the commands of the run; the server runs until Enter is pressed.
# BUILD_DIR (default build/release, as ./run.sh builds it) holds bin/kastello.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/test-server-common.sh
folder=${1:?usage: scripts/s3-server.sh FOLDER [BUILD_DIR]}
build=${2:-build/release}
module=$PWD/build/npm/node_modules/s3rver
command -v node >/dev/null || { echo "s3-server: node is missing (scripts/install-deps.sh installs nodejs)" >&2; exit 1; }
[ -f "$module/package.json" ] || { echo "s3-server: $module is missing (scripts/install-deps.sh installs s3rver)" >&2; exit 1; }
mkdir -p "$folder"/data "$folder"/ziel
folder=$(cd "$folder" && pwd)
: > "$folder/server.log"
node tests/transfer/s3_server.js "$module" "$folder/data" kastello "$folder/requests.log" > "$folder/server.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
port=
for _ in $(seq 200); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$folder/server.log")
  [ -n "$port" ] && break
  kill -0 $pid 2>/dev/null || { cat "$folder/server.log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "s3-server: s3rver did not start" >&2; cat "$folder/server.log" >&2; exit 1; }
write_profile "$folder/s3.kst" s3://kastello/sicherungen/ "EdtRemoteEndpoint=http://127.0.0.1:$port" \
  EdtRemoteAccessKey=S3RVER "EdtRemotePsw=$(scrambled S3RVER)"
serve_until_enter "s3rver listens on 127.0.0.1:$port (requests: $folder/requests.log)." \
  "KASTELLO_NO_WINDOW=1 $build/bin/kastello /P:$folder/s3.kst /S /X /F" \
  "The archive arrives in the bucket (compare: cmp $folder/ziel/*.zip $folder/data/kastello/sicherungen/*._S3rver_object)."
