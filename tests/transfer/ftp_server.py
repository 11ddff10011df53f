# SPDX-License-Identifier: GPL-3.0-or-later
"""A real FTP server on 127.0.0.1 for the upload tests (pyftpdlib).

Listens on a free port and prints that port as the first line on standard
output. One user with a home folder; every command line the server receives
is appended to the command log (PASS masked), so a test can check what the
client sent. Runs until it is terminated.

  --refuse-chmod  the user lacks the permission for SITE CHMOD (550 reply)
  --stall-data    data connections are accepted but never read from
  --no-mlsd       MLSD is an unknown command (500), as on older servers
  --tls-certificate PEM  explicit TLS (AUTH TLS) required for the login
                  and every data connection; PEM holds the certificate and
                  its key (needs python3-openssl)
"""
import argparse
import socket
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--command-log", required=True)
    parser.add_argument("--refuse-chmod", action="store_true")
    parser.add_argument("--stall-data", action="store_true")
    parser.add_argument("--no-mlsd", action="store_true")
    parser.add_argument("--tls-certificate")
    args = parser.parse_args()

    permissions = "elradfmw" if args.refuse_chmod else "elradfmwMT"
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm=permissions)

    log = open(args.command_log, "a", encoding="utf-8", buffering=1)

    class StallingDTPHandler(DTPHandler):
        def __init__(self, sock, cmd_channel):
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            super().__init__(sock, cmd_channel)

        def enable_receiving(self, type, cmd):
            super().enable_receiving(type, cmd)
            # Keep the socket open but stop reading: the client's sends
            # fill the buffers and then make no progress.
            self.del_channel()

    base = FTPHandler
    if args.tls_certificate:
        from pyftpdlib.handlers import TLS_FTPHandler

        from pyftpdlib.handlers import TLS_DTPHandler

        class EarlyHandshakeDTPHandler(TLS_DTPHandler):
            # libcurl starts the TLS handshake of a passive data connection
            # as soon as it is connected, before the transfer command;
            # pyftpdlib would close a data channel that becomes readable
            # before a transfer, so it is kept while the handshake runs.
            def readable(self):
                if self._ssl_accepting:
                    return True
                return super().readable()

        base = TLS_FTPHandler
        base.certfile = args.tls_certificate
        base.tls_control_required = True
        base.tls_data_required = True
        base.dtp_handler = EarlyHandshakeDTPHandler

    class LoggingHandler(base):
        def pre_process_command(self, line, cmd, arg):
            shown = "PASS ******" if cmd == "PASS" else line
            log.write(shown + "\n")
            super().pre_process_command(line, cmd, arg)

    LoggingHandler.authorizer = authorizer
    LoggingHandler.auth_failed_timeout = 0.1
    if args.stall_data:
        LoggingHandler.dtp_handler = StallingDTPHandler
    if args.no_mlsd:
        LoggingHandler.proto_cmds = {
            name: value for name, value in base.proto_cmds.items() if name != "MLSD"
        }

    import logging
    logging.basicConfig(level=logging.CRITICAL)

    server = FTPServer(("127.0.0.1", 0), LoggingHandler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
