# Sourced by scripts/sftp-server.sh, scripts/webdav-server.sh and
# scripts/s3-server.sh: what they share in starting a server for a real
# unattended run and in writing the profile of that run.

# A free TCP port on 127.0.0.1.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# A password in the readable form of older profiles (each character XOR
# 0xA5 in hex); the program keeps it protected once the profile is saved.
scrambled() {
  python3 -c 'import sys; print("".join(format(ord(c) ^ 0xA5, "x") for c in sys.argv[1]))' "$1"
}

# write_profile FILE URL [LINE ...]: a profile that backs up the example
# data into FOLDER/ziel and copies the archive to URL; the LINEs are the
# target's own fields of the [Remote] section. Uses $folder.
write_profile() {
  local file=$1 url=$2
  shift 2
  {
    cat <<PROFILE
[Options]
BackupDir=$folder/ziel/sicherung.zip
DateTime=1
CbxSaveProt=1
[Backup]
0=$PWD/examples/daten/*.*|Beispieldaten
[Remote]
ChkRemote=1
EdtRemoteURL=$url
PROFILE
    printf '%s\n' "$@"
    echo "EdtRemoteKeep=2"
  } > "$file"
}

# serve_until_enter SERVER_LINE RUN_COMMAND ARRIVES_LINE: says how to run
# the program against the server and waits for Enter.
serve_until_enter() {
  cat <<TEXT
$1
Unattended run:
  $2; echo \$?
$3
Press Enter to stop the server.
TEXT
  read -r _
}
