#!/usr/bin/env bash
# Renders every page and dialog of the program as PNG files into OUTDIR, on
# Qt's offscreen platform at their default sizes, with the example profile:
# the four pages of the main window (the report after a run with an error;
# page 1 also with the line of a planned profile;
# page 0 with the explorer in the example folder), the outcome line after a
# run without errors, the report after a cancelled and after a failed run,
# an earlier run chosen in its history and that of a new profile, the explorer's large
# icons, the list's pop-up menu, the dialogs "Bearbeiten" and "Verzeichnisse
# überprüfen", the progress dialog in the middle of a run, each kind of
# message box and the box of a cancelled run, the shutdown countdown, the
# "Office 2003" and the native look, the settings dialog's pages (also
# "Hintergrund" with the notifications), the update
# dialog after each outcome and its error box, the planning dialog "Aufgabe
# planen" and velScheduler's window,
# the window filling a 1024 x 600 screen and the program's help window, page 2
# at its group "Ziel" (also with a dav:// address and its warning) with the
# question "Verbindung testen" asks for an unknown server, page 2 at its
# group "Sonstiges" with the background options.
#
#   scripts/screenshots.sh OUTDIR [BUILD_DIR]
#
# BUILD_DIR defaults to build/test (the test build of ./test.sh); it is
# configured and built when needed. With --hilfe as OUTDIR the pictures the
# help file shows are refreshed in doc/hilfe/kastello-hilfe/.
#
# The pictures' files (the example data, targets, profiles) lie in
# /home/anna, so that the paths they show are ones a reader can follow: the
# window's pictures are taken in a private mount namespace (unshare) in which
# /home/anna is an empty tmpfs of their own; this machine's /home is neither
# seen changed nor touched. Where unshare is not allowed, the pictures show a
# temporary folder instead (and --hilfe stops).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: scripts/screenshots.sh OUTDIR [BUILD_DIR]}
build=${2:-build/test}
help_pictures=0
if [ "$out" = "--hilfe" ]; then
  help_pictures=1
  out=$(mktemp -d)
fi
./scripts/install-deps.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKASTELLO_SANITIZE=ON
fi
cmake --build "$build" --target ui_tests scheduler_window_tests
mkdir -p "$out"
out=$(cd "$out" && pwd)
# A virtual screen as large as a usual desktop's (the offscreen platform's
# own is 800 x 600, smaller than the main window).
screen_config=$(mktemp)
scratch=$(mktemp -d)
trap 'rm -f "$screen_config"; rmdir "$scratch"' EXIT
cat > "$screen_config" <<'JSON'
{ "screens": [ { "name": "Bildschirm", "x": 0, "y": 0, "width": 1280, "height": 1024,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
JSON
export QT_QPA_PLATFORM=offscreen:configfile=$screen_config KASTELLO_SCREENSHOT_DIR=$out ASAN_OPTIONS=detect_leaks=0
# Runs a command with /home/anna as an empty folder of its own. Without a
# /home/anna to mount on, /home becomes a tmpfs holding anna and, bound
# again, each folder /home has ($scratch keeps the real /home in reach).
in_example_home() {
  unshare --map-root-user --mount sh -euc '
    scratch=$1
    shift
    if [ ! -d /home/anna ]; then
      mount --rbind /home "$scratch"
      mount -t tmpfs tmpfs /home
      for folder in "$scratch"/*/; do
        [ -d "$folder" ] || continue
        name=$(basename "$folder")
        mkdir "/home/$name"
        mount --rbind "$folder" "/home/$name"
      done
      mkdir /home/anna
    fi
    mount -t tmpfs tmpfs /home/anna
    exec "$@"' sh "$scratch" "$@"
}
if in_example_home true 2>/dev/null; then
  KASTELLO_SCREENSHOT_HOME=/home/anna in_example_home "$build/bin/ui_tests" --gtest_filter='Screenshots.*'
elif [ "$help_pictures" = 1 ]; then
  echo "screenshots: unshare is not allowed here; the help file's pictures need /home/anna" >&2
  exit 1
else
  echo "screenshots: unshare is not allowed here; the pictures show a temporary folder" >&2
  "$build/bin/ui_tests" --gtest_filter='Screenshots.*'
fi
"$build/bin/scheduler_window_tests" --gtest_filter='*Screenshot*'
if [ "$help_pictures" = 1 ]; then
  mkdir -p doc/hilfe/kastello-hilfe
  for picture in seite-0 seite-1 seite-2 seite-3 seite-4 wiederherstellen-dialog fortschritt meldung-bestaetigen einstellungen-info \
                 einstellungen-allgemein einstellungen-sicherung update-neuer bearbeiten verzeichnisse-pruefen \
                 explorer-grosse-symbole kontextmenue \
                 aufgabe-planen velscheduler; do
    cp "$out/$picture.png" doc/hilfe/kastello-hilfe/
  done
  rm -rf "$out"
  echo "screenshots: pictures of the help file refreshed in doc/hilfe/kastello-hilfe"
else
  ls "$out"
fi
