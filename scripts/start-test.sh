#!/usr/bin/env bash
# Starts the built program the way a user does, under a virtual X server:
# waits for the main window, saves a screenshot of it, closes it through the
# window manager's protocol (WM_DELETE_WINDOW) and checks that the program
# exits 0 and has written its window placement.
#
#   scripts/start-test.sh PATH/TO/kastello [SCREENSHOT.png]
#   scripts/start-test.sh PATH/TO/kastello --restore [SCREENSHOT.png]
#
# With --restore the program is started as "kastello /R:probe.zip" with a
# small archive made here, and the window looked for is the one whose caption
# begins with the archive's name (the page "Wiederherstellen").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
title=Kastello
arguments=()
if [ "${1:-}" = "--restore" ]; then
  shift
  /usr/bin/python3 - "$work/probe.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("Dokumente/brief.txt", "Sehr geehrte Damen und Herren")
PY
  title=probe.zip
  arguments=("/R:$work/probe.zip")
fi
shot=${1:-}
export XDG_CONFIG_HOME=$work/config
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
[ -n "$shot" ] || shot=$work/start.png

# Runs inside xvfb-run: the program in the background, the window helper in
# front, then the program's exit status.
cat > "$work/inner.sh" <<'INNER'
set -u
program=$1 shot=$2 helper=$3 title=$4
shift 4
# The window helper needs python3-xlib from the system's Python.
python=/usr/bin/python3
"$program" "$@" & pid=$!
if ! id=$("$python" "$helper" wait "$title" 60); then
  kill "$pid" 2>/dev/null; wait "$pid"; exit 10
fi
sleep 1
"$python" "$helper" shot "$id" "$shot" || { kill "$pid"; exit 11; }
"$python" "$helper" close "$id"
# Up to 30 s to close: the test may run beside others on a loaded machine.
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "start-test: the window did not close" >&2
  kill -9 "$pid"; exit 12
fi
wait "$pid"
INNER

status=0
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/inner.sh" "$program" "$shot" "$here/x11_window.py" "$title" \
  "${arguments[@]}" || status=$?
if [ "$status" -ne 0 ]; then
  echo "start-test: kastello ended with status $status" >&2
  exit 1
fi
settings=$XDG_CONFIG_HOME/Kastello/Kastello.ini
if [ ! -f "$settings" ]; then
  echo "start-test: no settings file $settings" >&2
  exit 1
fi
# The settings file may be UTF-16; compare its text.
text=$(iconv -f "$(head -c2 "$settings" | od -An -tx1 | grep -q 'ff fe' && echo UTF-16 || echo UTF-8)" -t UTF-8 "$settings" | tr -d '\r')
for key in Left Top Width Height; do
  if ! grep -q "^$key=" <<<"$text"; then
    echo "start-test: placement key $key missing in $settings" >&2
    exit 1
  fi
done
if [ ! -s "$shot" ]; then
  echo "start-test: no screenshot" >&2
  exit 1
fi
echo "start-test: window \"$title…\" shown, photographed ($shot) and closed; placement written"
