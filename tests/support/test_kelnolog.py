"""The tests' log reader (kelnolog) across the log's turn-over: a real program (yb_probe log)
writes a log whose files are a few hundred bytes, so that .lg1, .lg2 and .lg1 again are
written in turn; after every run, what was logged since the mark before it is exactly that
run's lines, and the whole text keeps the lines in the order they were written. A bounded wait
that times out prints the programs' last lines and ends the scene's processes."""

import os
import subprocess
import sys
import tempfile

from kelnolog import Log
from kelnotest import check, verdict

PROBE = os.path.join(os.environ["KELNO_BIN"], "yb_probe")


def run(app, *messages):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("YB_LOG", "PROBE_"))}
    env["YB_LOG_MAXSIZE"] = "600"
    subprocess.run([PROBE, "log", app, "probe", "PROBE", "1", *messages], env=env,
                   capture_output=True, timeout=30, check=True)


def numbers(text):
    return [int(w[4:]) for w in text.split() if w.startswith("line")]


with tempfile.TemporaryDirectory() as app:
    log = Log(app, "probe")
    n = 0
    turned = set()
    for i in range(40):
        mark = log.mark()
        sent = list(range(n, n + 1 + i % 4))
        n = sent[-1] + 1
        run(app, *("line%d" % k for k in sent))
        got = numbers(log.since(mark))
        check(got == sent, "run %d: lines since the mark %s, logged %s" % (i, got, sent))
        whole = numbers(log.text())
        check(whole == sorted(whole) and whole[-1] == sent[-1],
              "run %d: the whole log in order, newest last: %s" % (i, whole))
        sizes = {s: os.path.getsize(log.path(s)) for s in Log.SUFFIXES
                 if os.path.exists(log.path(s))}
        turned.add(max(sizes, key=lambda s: os.stat(log.path(s)).st_mtime_ns))
    check(turned == {"lg1", "lg2"}, "both files were written in turn: %s" % turned)

# A wait that times out: the scene's programs' last lines printed, its processes (one a
# program started by another, found by its application folder) ended, the test ended.
with tempfile.TemporaryDirectory() as root:
    app = os.path.join(root, "host501")
    run(app, "the last words")
    code = r"""
import os, subprocess, sys
from kelnolog import Log, wait_logged
class Scene:
    root = sys.argv[1]
    def stop(self):
        print("scene stopped", flush=True)
env = dict(os.environ, KELNODIR=os.path.join(Scene.root, "host501"))
child = subprocess.Popen(["sleep", "600"], env=env)
print("child", child.pid, flush=True)
wait_logged(Scene(), [Log(env["KELNODIR"], "probe")], "never logged", 0.5)
print("not reached")
"""
    r = subprocess.run([sys.executable, "-c", code, root], capture_output=True, text=True,
                       timeout=60)
    child = int(r.stdout.split("child ")[1].split()[0])
    check(r.returncode == 1 and "'never logged' not logged by host501 probe" in r.stdout
          and "the last words" in r.stdout and "scene stopped" in r.stdout
          and "not reached" not in r.stdout, "the timeout's report: %r" % r.stdout)
    try:
        with open("/proc/%d/stat" % child) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        state = "gone"
    check(state in ("gone", "Z"), "the scene's program was ended: %s" % state)

sys.exit(verdict())
