"""A read-only anonymous FTP server (pyftpdlib) for the updater's tests:
ftpserver.py ROOT ADDRESS PORT LOG [BYTES_PER_SECOND]. Prints "READY PORT" once it listens
(PORT 0: on a port it picks, which the line names), appends
"CONNECT" per connection and "RETR name" per download to LOG, and ends by itself after four
minutes should the test not kill it. With BYTES_PER_SECOND the downloads are throttled. With
FTP_USER=NAME:PASSWORD in the environment that user may log in too (reading only)."""

import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

logging.basicConfig(level=logging.WARNING)
root, address, port, log = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
rate = int(sys.argv[5]) if len(sys.argv) > 5 else 0


def note(text):
    with open(log, "a") as f:
        f.write(text + "\n")


class Handler(FTPHandler):
    def on_connect(self):
        note("CONNECT")

    def ftp_RETR(self, file):
        note("RETR " + os.path.basename(file))
        return super().ftp_RETR(file)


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
