"""stubwright without a session: a line per run in <name>.runs (pid, then the argument
vector), held until release.<pid> or release.all appears, KELNO_STUB_HOLD seconds pass or
signal 15 arrives (recorded in <name>.signals); launchwright writes temp/launchwright.pid and
"launchwright stop" ends it with signal 15. The default folder is <application>/temp."""

import os
import signal
import subprocess
import sys
import tempfile

from kelnotest import check, tab_lines as lines, verdict, wait_for  # noqa: E402

STUB = os.path.join(os.environ["KELNO_BIN"], "stubwright")
root = tempfile.TemporaryDirectory()
app = os.path.join(root.name, "app")
stubs = os.path.join(root.name, "stubs")
os.makedirs(os.path.join(app, "temp"))
os.makedirs(stubs)


def start(name, *args, env=None, folder=stubs):
    e = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO_STUB", "PSESS"))}
    e["KELNODIR"] = app
    if folder:
        e["KELNO_STUB_DIR"] = folder
    e.update(env or {})
    return subprocess.Popen([name, *args], executable=STUB, env=e)


# Released by its own file, by release.all, and ended by signal 15.
a = start("linkwright", "5001", "7", "501")
b = start("linkwright", "5002")
check(wait_for(lambda: len(lines(os.path.join(stubs, "linkwright.runs"))) == 2), "two runs recorded")
runs = {int(r[0]): r[1:] for r in lines(os.path.join(stubs, "linkwright.runs"))}
check(runs.get(a.pid) == ["linkwright", "5001", "7", "501"] and runs.get(b.pid) == ["linkwright", "5002"],
      "pid and argument vector: %s" % runs)
check(a.poll() is None and b.poll() is None, "held while not released")
open(os.path.join(stubs, "release.%d" % a.pid), "w").close()
check(a.wait(timeout=10) == 0 and b.poll() is None, "release.<pid> ends that stub only")
b.send_signal(signal.SIGTERM)
check(b.wait(timeout=10) == 0, "signal 15 ends it")
# Only a holding stub records the signal: b held from its run line until the signal came.
check(lines(os.path.join(stubs, "linkwright.signals")) == [[str(b.pid), "15"]], "signal 15 recorded")
c = start("vaultwright", "7", "0", "300")
d = start("bridgewright")
# Both hold (their run lines are written) before release.all appears.
check(wait_for(lambda: len(lines(os.path.join(stubs, "vaultwright.runs"))) == 1 and
               len(lines(os.path.join(stubs, "bridgewright.runs"))) == 1), "two more runs recorded")
open(os.path.join(stubs, "release.all"), "w").close()
check(c.wait(timeout=10) == 0 and d.wait(timeout=10) == 0, "release.all ends every stub")
os.unlink(os.path.join(stubs, "release.all"))

# The hold ends by itself; the default folder is the application's temp.
e = start("linkwright", env={"KELNO_STUB_HOLD": "1"}, folder=None)
check(e.wait(timeout=10) == 0, "KELNO_STUB_HOLD bounds the hold")
check([r[1:] for r in lines(os.path.join(app, "temp", "linkwright.runs"))] == [["linkwright"]],
      "default folder <app>/temp")

# launchwright and its stop command.
l = start("launchwright")
pidfile = os.path.join(app, "temp", "launchwright.pid")
check(wait_for(lambda: os.path.exists(pidfile)), "launchwright writes its pid file")
check(open(pidfile).read().strip() == str(l.pid), "the pid file holds its pid")
stop = start("launchwright", "stop")
check(stop.wait(timeout=10) == 0 and l.wait(timeout=10) == 0, "launchwright stop ends it")
check(lines(os.path.join(stubs, "launchwright.signals")) == [[str(l.pid), "15"]], "its signal 15 recorded")
check(start("launchwright", "stop").wait(timeout=10) == 1, "stop without a running launchwright fails")

sys.exit(verdict())
