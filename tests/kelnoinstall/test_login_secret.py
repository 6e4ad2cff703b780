"""The user's password reaches no file: the graphical login of kelnoinstall (offscreen, its drive
hook typing the e-mail and reading the password line from standard input, Connect clicked)
against the stand-in main and group daemons, every program at the highest log level (9), for a
group machine (the group daemon checks the password) and a fresh machine (the main daemon
does). Afterwards every file under the test's folder, the application folders, the stand-ins'
state and all logs included, is searched for the password."""

import os
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene  # noqa: E402
import instdrive  # noqa: E402
from instdrive import LOGIN  # noqa: E402
import pages  # noqa: E402

ANN = "ann@example.org"
PASSWORD = "Wq9-lantern-pass-7781"
HIGHEST = "9"

sc = Scene()
sc.start("main", 900, "--log-level", HIGHEST)
sc.start("group", 3007, "--log-level", HIGHEST)
sc.work_group(users=[(ANN, 4242, PASSWORD)], hosts=[(501, ANN)])


def login(app, page):
    steps = ["waitpage:" + LOGIN, "type:%s_ple_login:%s" % (LOGIN, ANN),
             "typeline:%s_ple_password" % LOGIN, "click:%s_ppb_connect" % LOGIN,
             "waitpage:" + page, "quit"]
    return instdrive.run(sc.root, app, steps, stdin=PASSWORD + "\n",
                         extra={"INSTALL_LOGLEVEL": HIGHEST})


grp = sc.app(501)
sc.must("host", "install", 501, grp)
rc, out = login(grp, pages.subscription)
check(rc == 0 and ("PAGE\t" + pages.subscription) in out,
      "group machine logged in: exit %d, %s" % (rc, out))

fresh = os.path.join(sc.root, "fresh")
sc.must("host", "fresh", fresh)
rc, out = login(fresh, pages.inst_intro)
check(rc == 0 and ("PAGE\t" + pages.inst_intro) in out,
      "fresh machine logged in: exit %d, %s" % (rc, out))

sc.stop()
needle = PASSWORD.encode()
found, logs = [], []
for folder, _, files in os.walk(sc.root):
    for name in files:
        path = os.path.join(folder, name)
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        if needle in data:
            found.append(os.path.relpath(path, sc.root))
        if "/log/" in path:
            logs.append(data)
# The logs were written at the highest level: the login request's traces are there.
check(any(b"VALIDATE_PASSWORD" in d for d in logs) and
      any(b"a secret text of %d bytes" % len(PASSWORD) in d for d in logs),
      "the logs hold the login's traces at level 9")
check(found == [], "the password in no file: %s" % found)

sys.exit(verdict())
