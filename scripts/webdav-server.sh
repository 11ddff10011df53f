#!/usr/bin/env bash
# Starts Apache httpd with mod_dav on 127.0.0.1 for a real unattended run
# against a WebDAV target, with its own configuration, TLS certificate
# (for 127.0.0.1, made here), Basic-auth user file and storage folder in
# FOLDER (never the system's Apache or its configuration), and writes there
# a profile that backs up the example data and copies the archive to that
# server over HTTPS (davs://), trusting the certificate as its CA file:
#
#   scripts/webdav-server.sh FOLDER [BUILD_DIR]
#
# It prints the commands of the run; the server runs until Enter is pressed.
# BUILD_DIR (default build/release, as ./run.sh builds it) holds bin/kastello.
# Started by root, Apache's workers run as "nobody", who then owns the
# storage folder.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/test-server-common.sh
folder=${1:?usage: scripts/webdav-server.sh FOLDER [BUILD_DIR]}
build=${2:-build/release}
apache=/usr/sbin/apache2
modules=/usr/lib/apache2/modules
[ -x "$apache" ] || { echo "webdav-server: $apache is missing (scripts/install-deps.sh installs apache2)" >&2; exit 1; }
command -v htpasswd >/dev/null || { echo "webdav-server: htpasswd is missing (install apache2-utils)" >&2; exit 1; }
mkdir -p "$folder"/store/ablage "$folder"/lock "$folder"/ziel "$folder"/config
folder=$(cd "$folder" && pwd)
chmod 755 "$folder"
user=sicherung
password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
[ -f "$folder/cert.pem" ] || openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
  -subj '/CN=Kastello WebDAV' -addext 'subjectAltName=IP:127.0.0.1' \
  -keyout "$folder/key.pem" -out "$folder/cert.pem" 2>/dev/null
printf '%s' "$password" | htpasswd -ic "$folder/users" "$user" 2>/dev/null
chmod 644 "$folder/users"
run_as=
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody "$folder/store" "$folder/lock"
  run_as="User nobody
Group #$(id -g nobody)"
fi
port=$(free_port)
{
  cat <<CONFIG
ServerRoot $folder
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile $folder/httpd.pid
ErrorLog $folder/error.log
LogLevel warn
Mutex file:$folder/lock default
DavLockDB $folder/lock/davlock
DocumentRoot $folder/store
$run_as
CONFIG
  for module in mpm_event authz_core authz_user authn_core authn_file auth_basic dav dav_fs ssl socache_shmcb; do
    echo "LoadModule ${module}_module $modules/mod_$module.so"
  done
  cat <<CONFIG
SSLEngine on
SSLCertificateFile $folder/cert.pem
SSLCertificateKeyFile $folder/key.pem
<Directory $folder/store>
  Dav On
  AuthType Basic
  AuthName Kastello
  AuthUserFile $folder/users
  Require valid-user
</Directory>
CONFIG
} > "$folder/httpd.conf"
"$apache" -f "$folder/httpd.conf" -DFOREGROUND </dev/null >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
write_profile "$folder/webdav.kst" "davs://127.0.0.1:$port/ablage/" "EdtRemoteUser=$user" \
  "EdtRemotePsw=$(scrambled "$password")" "EdtRemoteCAFile=$folder/cert.pem"
chmod 600 "$folder/webdav.kst"
serve_until_enter "Apache (WebDAV over HTTPS) listens on 127.0.0.1:$port (log: $folder/error.log)." \
  "XDG_CONFIG_HOME=$folder/config KASTELLO_NO_WINDOW=1 $build/bin/kastello /P:$folder/webdav.kst /S /X /F" \
  "The archive arrives in $folder/store/ablage/ (compare: cmp $folder/ziel/*.zip $folder/store/ablage/*.zip)."
