"""carewright without argument against the stand-in main daemon (groups set by `standin admin`):
the same groups in another order leave the local group list alone (status 0), one more group
replaces it, and an unreachable main daemon leaves it unchanged with status 1."""

import os
import subprocess
import sys

from twscene import MAIN, Scene, list_bytes  # noqa: E402
from kelnotest import check, verdict  # noqa: E402

BIN = os.environ["KELNO_BIN"]
HOST = 501
scene = Scene()


def run(app):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "PSESS"))}
    env["KELNODIR"] = app
    return subprocess.run([os.path.join(BIN, "carewright")], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60).returncode


def state(path):
    st = os.stat(path)
    with open(path, "rb") as f:
        return f.read(), st.st_ino, st.st_mtime_ns


try:
    scene.start("main", MAIN)
    scene.must("host", "add", HOST)
    scene.must("host", "add", 502)
    scene.must("group", "add", 7, "NAME=seven", "MEMBERS=%d,502" % HOST, "DEFAULT=%d" % HOST)
    scene.must("group", "add", 8, "NAME=eight", "MEMBERS=%d" % HOST)
    scene.must("group", "add", 9, "NAME=nine", "MEMBERS=502")
    app = scene.app(HOST)
    scene.must("host", "install", HOST, app)
    groupfile = os.path.join(app, "security", "groupid")
    # The same groups, the other way round.
    with open(groupfile, "wb") as f:
        f.write(list_bytes({}, [{"GROUPID": 8, "GROUP_NAME": "eight"},
                                {"GROUPID": 7, "GROUP_NAME": "seven", "DEFAULT": 1}]))
    before = state(groupfile)
    check(run(app) == 0 and state(groupfile) == before, "same groups in another order: kept")

    scene.must("group", "add", 10, "NAME=ten", "MEMBERS=%d" % HOST)
    check(run(app) == 0, "one more group: status 0")
    after = state(groupfile)
    check(after[0] != before[0] and b"ten" in after[0] and b"nine" not in after[0],
          "the list replaced by the main daemon's")

    # The main daemon gone: nothing changes, status 1.
    scene.stop()
    check(run(app) == 1 and state(groupfile) == after, "main daemon unreachable: status 1, kept")
finally:
    scene.stop()

sys.exit(verdict())
