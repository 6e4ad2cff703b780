"""gui_probe ftptest: one device connection test against a real FTP server (pyftpdlib on
127.0.0.1, user kelno and anonymous) and a listener that accepts and never greets; its output
lines and exit codes, and a stop that ends a hanging test within 500 ms."""

import os
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
from kelnotest import check, ready_port, verdict  # noqa: E402
import instdrive  # noqa: E402

tmp = tempfile.TemporaryDirectory()
ftpd = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "kelnoupdater", "ftpserver.py"),
                         tmp.name, "127.0.0.1", "0", os.path.join(tmp.name, "log")],
                        stdout=subprocess.PIPE, text=True,
                        env=dict(os.environ, FTP_USER="kelno:s3cret"))
port = ready_port(ftpd.stdout.readline())
if port is None:
    raise RuntimeError("the FTP server did not start")
silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(8)  # the kernel completes the connections; nobody greets


def ftptest(*args, password=None):
    extra = ["--password-stdin"] if password is not None else []
    r = subprocess.run([instdrive.GUI_PROBE, "ftptest", *map(str, args), *extra],
                       input=(password or "") + "\n", capture_output=True, text=True,
                       env=instdrive.environment(tmp.name, None), timeout=120, cwd=tmp.name)
    return r.returncode, [line.split("\t") for line in r.stdout.splitlines()]


CASES = [
    # arguments, password, exit, output
    (("127.0.0.1", port, "kelno"), "s3cret", 0,
     [["MESSAGE", "Connection to host  '127.0.0.1' through port succeed. '%d'" % port],
      ["RESULT", "1"]]),
    (("127.0.0.1", port, "kelno"), "nope", 1,
     [["MESSAGE", "Bad login for connection to host '127.0.0.1' through port '%d'" % port],
      ["RESULT", "0"]]),
    (("127.0.0.1", port, "anonymous"), None, 0,
     [["MESSAGE", "Connection to host  '127.0.0.1' through port succeed. '%d'" % port],
      ["RESULT", "1"]]),
    (("127.0.0.1", "", "kelno"), "s3cret", 1, [["RESULT", "0"]]),
    (("127.0.0.1", "70000", "kelno"), "s3cret", 1,
     [["MESSAGE", "Connection error to host '127.0.0.1' through port '70000'"], ["RESULT", "0"]]),
    (("127.0.0.1",), None, 2, []),
    (("127.0.0.1", port, "kelno", "--stop-after", "x"), None, 2, []),
]
for args, password, status, expected in CASES:
    rc, out = ftptest(*args, password=password)
    check(rc == status and out == expected, "%s: %d %s" % (args, rc, out))

rc, out = ftptest("127.0.0.1", silent.getsockname()[1], "kelno", "--stop-after", 300,
                  password="s3cret")
check(rc == 1 and len(out) == 1 and out[0][0] == "STOPPED" and int(out[0][1]) < 500,
      "a hanging test stopped within 500 ms, no message: %s" % out)

silent.close()
ftpd.kill()
sys.exit(verdict())
