"""A read-only anonymous FTP server (pyftpdlib) for the updater's tests:
ftpserver.py ROOT ADDRESS PORT LOG [BYTES_PER_SECOND]. Prints "READY PORT" once it listens
(PORT 0: on a port it picks, which the line names), appends
"CONNECT" per connection and "RETR name" per download to LOG, and ends by itself after four
minutes should the test not kill it. With BYTES_PER_SECOND the downloads are throttled. With
FTP_USER=NAME:PASSWORD in the environment that user may log in too (reading only). FTP_MODE in
the environment makes a mirror that misbehaves: "stall" starts a download, sends its first
bytes and then stops answering on both connections; "tls-required" refuses every login as a
server that takes only sessions protected by TLS does (pyftpdlib's TLS handler's answer)."""

import logging
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

logging.basicConfig(level=logging.WARNING)
root, address, port, log = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
rate = int(sys.argv[5]) if len(sys.argv) > 5 else 0
mode = os.environ.get("FTP_MODE", "")


def note(text):
    with open(log, "a") as f:
        f.write(text + "\n")


class Handler(FTPHandler):
    def on_connect(self):
        note("CONNECT")

    def ftp_RETR(self, file):
        note("RETR " + os.path.basename(file))
        if mode == "stall":
            # Sent at once: the server's loop, which would send a queued answer, stops below.
            self.socket.sendall(b"150 File status okay. About to open data connection.\r\n")
            if self.data_channel is not None:
                with open(file, "rb") as f:
                    self.data_channel.socket.sendall(f.read(20000))
            # The whole server stops: neither the data nor the control connection moves again.
            time.sleep(300)
        return super().ftp_RETR(file)

    def ftp_USER(self, line):
        if mode == "tls-required":
            self.respond("550 SSL/TLS required on the control channel.")
            return
        return super().ftp_USER(line)


auth = DummyAuthorizer()
auth.add_anonymous(root, perm="elr")
if os.environ.get("FTP_USER"):
    name, _, password = os.environ["FTP_USER"].partition(":")
    auth.add_user(name, password, root, perm="elr")
Handler.authorizer = auth
if rate:
    dtp = ThrottledDTPHandler
    dtp.write_limit = rate
    Handler.dtp_handler = dtp
server = FTPServer((address, port), Handler)
threading.Timer(240, lambda: os._exit(0)).start()
print("READY %d" % server.socket.getsockname()[1], flush=True)
server.serve_forever(timeout=0.2)
