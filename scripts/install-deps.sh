#!/usr/bin/env bash
# Installs every Debian package that building, testing and the peer-tool
# comparisons need, and the npm package of the S3 tests. Idempotent: only
# missing packages are installed, and the package lists are refreshed only
# when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config
  # the format check of CI (scripts/format.sh --check)
  clang-format
  # the second compiler (scripts/clang-test.sh) and the fuzz build
  # (scripts/fuzz.sh): clang, its sanitizer and libFuzzer runtimes, llvm's
  # tools (llvm-symbolizer for readable sanitizer reports)
  clang libclang-rt-14-dev llvm
  # libraries
  libgtest-dev libgmock-dev zlib1g-dev libdeflate-dev libssl-dev
  libcurl4-openssl-dev
  # decoders of entries other programs write: bzip2, LZMA and XZ, Zstandard,
  # and libarchive's ZIP reader for PPMd
  libbz2-dev liblzma-dev libzstd-dev libarchive-dev
  # Qt 6 (the application core uses Qt Core; the window Qt Widgets, its
  # tests Qt Test on the offscreen platform plugin; xcb for a real display)
  qt6-base-dev qt6-qpa-plugins
  # Qt's own German texts (standard buttons, file dialogs, key names)
  qt6-translations-l10n
  # Qt Multimedia: the finish sound and its test button (Qt Network is in qt6-base-dev)
  qt6-multimedia-dev
  # QtKeychain: passwords of profiles in the desktop's keyring (Secret Service);
  # its tests start gnome-keyring-daemon on a private D-Bus session, as the
  # desktop-notification tests start their own session bus
  qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus-daemon
  # peer archivers for interoperability tests and benchmarks (zstd packs the
  # Zstandard entries of the reader's tests, which 7-Zip does not write)
  unzip zip 7zip libarchive-tools python3 pigz zstd
  # the FTP server the upload tests start on a loopback port
  python3-pyftpdlib
  # the SFTP server (sshd, started by the tests on a loopback port with its
  # own configuration) and ssh-keygen for its host and client keys
  openssh-server openssh-client
  # the WebDAV server (Apache with mod_dav, started by the tests on loopback
  # ports with its own configuration) and htpasswd for its user file
  apache2 apache2-utils
  # its TLS handler and the test certificates of the FTP-over-TLS tests and of
  # the HTTPS update-check test
  python3-openssl openssl
  # peak memory of the benchmarks (/usr/bin/time -v)
  time
  # the window started under a virtual X server, photographed and closed
  xvfb xauth python3-xlib
  # the Debian package and the checks of what it installs
  dpkg-dev file desktop-file-utils appstream mandoc groff-base
)

# Node.js and npm for s3rver (below), from Debian when the machine has none
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# s3rver, the S3-compatible server the S3 target's tests start: pinned, into
# build/npm of this checkout (where the tests look for it), never globally.
S3RVER_VERSION=3.7.1
npm_prefix="$(cd "$(dirname "$0")/.." && pwd)/build/npm"
installed=$(node -p "require('$npm_prefix/node_modules/s3rver/package.json').version" 2>/dev/null || true)
if [ "$installed" != "$S3RVER_VERSION" ]; then
  echo "install-deps: installing s3rver@$S3RVER_VERSION into $npm_prefix" >&2
  mkdir -p "$npm_prefix"
  npm install --prefix "$npm_prefix" "s3rver@$S3RVER_VERSION" --no-audit --no-fund --loglevel=error
fi
