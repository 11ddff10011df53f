#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a temporary root (dpkg -x) and
# checks what it installs: the desktop entry, the AppStream metadata and the
# manual pages pass their validators, and the installed kastello-zip and an
# unattended kastello run work from there.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
deb=$(./scripts/package.sh | tail -n 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package-test: $*" >&2; exit 1; }

dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Architecture|Depends):'
dpkg -x "$deb" "$work/root"
usr=$work/root/usr
for f in bin/kastello bin/kastello-zip lib/kastello/kastello lib/kastello/kastello-zip lib/kastello/sfx32pro.bin \
         lib/kastello/velScheduler \
         lib/kastello/kastello.html share/applications/org.example.Kastello.desktop \
         share/applications/org.example.Kastello.Restore.desktop \
         share/metainfo/org.example.Kastello.metainfo.xml share/mime/packages/kastello.xml \
         share/icons/hicolor/scalable/apps/kastello.svg share/icons/hicolor/48x48/apps/kastello.png \
         share/man/man1/kastello.1.gz share/man/man1/kastello-zip.1.gz; do
  [ -e "$usr/$f" ] || fail "missing /usr/$f"
done

for entry in org.example.Kastello org.example.Kastello.Restore; do
  desktop-file-validate "$usr/share/applications/$entry.desktop" || fail "desktop entry $entry"
done
appstreamcli validate --no-net "$usr/share/metainfo/org.example.Kastello.metainfo.xml" >/dev/null || fail "AppStream"
for page in kastello kastello-zip; do
  lint=$(zcat "$usr/share/man/man1/$page.1.gz" | mandoc -T lint 2>&1 || true)
  [ -z "$lint" ] || fail "mandoc -T lint $page.1: $lint"
  warnings=$(zcat "$usr/share/man/man1/$page.1.gz" | preconv | groff -ww -man -Tutf8 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "groff -ww $page.1: $warnings"
done

# The installed archiver, through its link in bin/.
mkdir -p "$work/daten/ordner"
echo "Hallo" > "$work/daten/ordner/gruss.txt"
(cd "$work/daten" && "$usr/bin/kastello-zip" a "$work/probe.zip" ordner >/dev/null) || fail "kastello-zip a"
"$usr/bin/kastello-zip" t "$work/probe.zip" >/dev/null || fail "kastello-zip t"

# An unattended backup of the example with the installed program.
mkdir -p "$work/ziel" "$work/config"
sed -e "s|@BEISPIEL@|$ROOT/examples/daten/|g" -e "s|@ZIEL@|$work/ziel/|g" examples/beispiel.kst > "$work/beispiel.kst"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" \
  "$usr/bin/kastello" "/P:$work/beispiel.kst" /S /X /F || status=$?
[ "$status" -eq 0 ] || fail "unattended kastello ended with $status"
"$usr/bin/kastello-zip" t "$work/ziel/beispiel.zip" >/dev/null || fail "the backup does not test good"
echo "package-test: $(basename "$deb") installs and runs"
