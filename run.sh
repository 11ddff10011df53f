#!/usr/bin/env bash
# Installs what is missing, builds the release build and runs the program's
# main job: an unattended backup ("kastello /P:... /S /X /F") of the example
# folder examples/daten with the example profile examples/beispiel.kst into a
# temporary folder, and says where the archive and the report are.
#
# The example's profile, archive and report stay in
# ${TMPDIR:-/tmp}/kastello-beispiel, so a second run updates the archive and
# counts on in the profile's statistics. The program's settings for the
# example live there too (your own ~/.config is not touched).
#
# With arguments the program is run with them instead, for example
#   ./run.sh /P:$HOME/sicherung.kst /S /X /F
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKASTELLO_BUILD_TESTS=OFF
cmake --build build/release
KASTELLO=$ROOT/build/release/bin/kastello
if [ $# -gt 0 ]; then
  exec "$KASTELLO" "$@"
fi

WORK=${TMPDIR:-/tmp}/kastello-beispiel
PROFILE=$WORK/beispiel.kst
mkdir -p "$WORK/ziel" "$WORK/einstellungen"
# A profile made for another checkout is made anew.
if ! grep -qF "$ROOT/examples/daten/" "$PROFILE" 2>/dev/null; then
  sed -e "s|@BEISPIEL@|$ROOT/examples/daten/|g" -e "s|@ZIEL@|$WORK/ziel/|g" examples/beispiel.kst > "$PROFILE"
fi

echo
echo "Sicherung des Beispielordners $ROOT/examples/daten"
status=0
# KASTELLO_NO_WINDOW keeps the example job a console run also on a desktop.
KASTELLO_NO_WINDOW=1 XDG_CONFIG_HOME=$WORK/einstellungen "$KASTELLO" "/P:$PROFILE" /S /X /F || status=$?
echo
echo "Profil:    $PROFILE"
echo "Archiv:    $WORK/ziel/beispiel.zip"
echo "Protokoll: $WORK/ziel/beispiel.TXT (UTF-16)"
if [ -f "$WORK/ziel/beispiel.TXT" ]; then
  echo
  iconv -f UTF-16 -t UTF-8 "$WORK/ziel/beispiel.TXT" | tr -d '\r'
fi
exit "$status"
