"""The service's programs at their default log levels, in an application folder without any
preference file: each starts its log at a level that writes what explains a task (starts, ends,
rungs, refusals, reasons: 3 at most), never the libraries' entry and end traces (8) nor the
per-packet and per-poll ones (7); and a program whose preference files cannot be read says so
in one line at level 1 that names each file by its full path and why it was not read (the
connector's own file is looked for in its working directory)."""
import os
import re
import signal
import subprocess
import sys
import tempfile

from kelnotest import check, verdict, wait_for  # noqa: E402

BIN = os.environ["KELNO_BIN"]
UNREAD = ("No preference file can be read, the program runs on its defaults: {own} "
          "(No such file or directory), {app}/conf/dorv.conf (No such file or directory)")

# program, arguments, its own preference file (None: it checks its arguments first and ends)
PROGRAMS = (
    ("dorvserv", ["-version"], "{app}/conf/dorvserv.conf"),
    ("taskwright", ["26", "4000"], "{app}/conf/client.conf"),
    ("linkwright", [], "{cwd}/linkwright.conf"),
    ("bridgewright", [], None),
    ("filewright", ["26", "0"], "{app}/conf/client.conf"),
    ("vaultwright", ["26", "1"], "{app}/conf/vaultwright.conf"),
    ("probewright", ["26", "3"], "{app}/conf/client.conf"),
    ("carewright", ["26", "3"], "{app}/conf/carewright.conf"),
)

root = tempfile.TemporaryDirectory()
for program, args, own in PROGRAMS:
    app = os.path.join(root.name, program, "app")
    cwd = os.path.join(root.name, program, "cwd")
    os.makedirs(os.path.join(app, "log"))
    os.makedirs(cwd)
    env = {k: v for k, v in os.environ.items() if "LOG" not in k}
    env["KELNODIR"] = app
    log = os.path.join(app, "log", program + ".lg1")
    want = own and UNREAD.format(own=own.format(app=app, cwd=cwd), app=app)

    def text():
        try:
            with open(log) as f:
                return f.read()
        except OSError:
            return ""

    p = subprocess.Popen([os.path.join(BIN, program)] + args, cwd=cwd, env=env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    # The taskwright goes on trying to log in: it is stopped once its start-up is written.
    wait_for(lambda: p.poll() is not None or (want and want in text()), 30)
    if p.poll() is None:
        p.send_signal(signal.SIGKILL)
    p.wait(30)
    got = text()
    level = re.search(r"Initialise log \(level=(\d+)\)", got)
    check(level is not None and int(level.group(1)) <= 3,
          "%s starts its log at level 3 at most: %s" % (program, level and level.group(0)))
    if want:
        lines = [line for line in got.splitlines() if want in line]
        check(len(lines) == 1, "%s names its unread preference files once: %r" %
              (program, [line for line in got.splitlines() if "init_pref" in line]))
sys.exit(verdict())
