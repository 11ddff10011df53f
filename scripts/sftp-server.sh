#!/usr/bin/env bash
# Starts OpenSSH's sshd as the current user on 127.0.0.1 for a real
# unattended run against an SFTP target, with its own configuration, host
# key, client key and storage folder in FOLDER (never the system's sshd or
# its configuration), and writes there a profile that backs up the example
# data and copies the archive to that server:
#
#   scripts/sftp-server.sh FOLDER [BUILD_DIR]
#
# It prints the commands of the run; the server runs until Enter is pressed.
# BUILD_DIR (default build/release, as ./run.sh builds it) holds bin/kastello.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/test-server-common.sh
folder=${1:?usage: scripts/sftp-server.sh FOLDER [BUILD_DIR]}
build=${2:-build/release}
sshd=/usr/sbin/sshd
[ -x "$sshd" ] || { echo "sftp-server: $sshd is missing (scripts/install-deps.sh installs openssh-server)" >&2; exit 1; }
mkdir -p "$folder"/ablage "$folder"/ziel "$folder"/config/Kastello
folder=$(cd "$folder" && pwd)
[ -f "$folder/host_key" ] || ssh-keygen -q -t ed25519 -N '' -C sftp-test-host -f "$folder/host_key"
[ -f "$folder/client_key" ] || ssh-keygen -q -t ed25519 -N '' -C sftp-test-client -f "$folder/client_key"
cp "$folder/client_key.pub" "$folder/authorized_keys"
port=$(free_port)
cat > "$folder/sshd_config" <<CONFIG
ListenAddress 127.0.0.1:$port
HostKey $folder/host_key
PidFile $folder/sshd.pid
AuthorizedKeysFile $folder/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
Subsystem sftp internal-sftp
LogLevel ERROR
CONFIG
# Started by root, sshd insists on its (empty) privilege separation folder.
if [ "$(id -u)" -eq 0 ]; then mkdir -p /run/sshd; fi
"$sshd" -D -e -f "$folder/sshd_config" -E "$folder/sshd.log" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
# The server's key, trusted in the program's own known-hosts file of the run.
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$folder/host_key.pub")" > "$folder/config/Kastello/known_hosts"
write_profile "$folder/sftp.kst" "sftp://$(id -un)@127.0.0.1:$port$folder/ablage/" "EdtRemoteKeyFile=$folder/client_key"
serve_until_enter "sshd listens on 127.0.0.1:$port (log: $folder/sshd.log)." \
  "XDG_CONFIG_HOME=$folder/config KASTELLO_NO_WINDOW=1 $build/bin/kastello /P:$folder/sftp.kst /S /X /F" \
  "The archive arrives in $folder/ablage/ (compare: cmp $folder/ziel/*.zip $folder/ablage/*.zip)."
