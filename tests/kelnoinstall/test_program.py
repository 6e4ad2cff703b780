"""kelnoinstall as a real process on the offscreen platform, driven by its drive hook
(KELNO_GUI_DRIVE): the common options, a log that cannot start, and the login window on a
fresh machine, on a machine with groups and on one installed without them (stand-in scene with
`standin admin host fresh` / `host install`), then the hook's own failures."""

import os
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene  # noqa: E402
import instdrive  # noqa: E402
from instdrive import LOGIN  # noqa: E402

MAIN, GD = 900, 3007

sc = Scene()


def run(app, steps=None, args=(), stdin="", extra=None):
    """Runs the program on app; (exit status, output lines)."""
    return instdrive.run(sc.root, app, steps, args, stdin, extra)


def log(app):
    try:
        with open(os.path.join(app, "log", "kelnoinstall.lg1"), errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


# ---- the common options and a log that cannot start ---------------------------------------
bare = os.path.join(sc.root, "bare")
os.makedirs(bare)
for opt in ("-v", "-h", "-u"):
    rc, out = run(bare, ["waitpage:%s:2000" % LOGIN, "quit"], args=[opt])
    check(rc == 0, "%s: exit %d" % (opt, rc))
    check(out and "DONE" not in out and not any(l.startswith("PAGE") for l in out),
          "%s prints and opens no window: %s" % (opt, out))
blocked = os.path.join(sc.root, "blocked")
os.makedirs(blocked)
open(os.path.join(blocked, "log"), "w").close()
rc, out = run(blocked, ["waitpage:%s:2000" % LOGIN, "quit"])
check(rc == 1 and "DONE" not in out, "log that cannot start: exit %d, %s" % (rc, out))

# ---- the scene -----------------------------------------------------------------------------
main_port = sc.start("main", MAIN)
gd_port = sc.start("group", GD)
sc.work_group(hosts=[(501, "ann@example.org"), (502, "ann@example.org")], members=[501],
              before=[(7, "NAME=Family", "MEMBERS=501")])

# Fresh machine: the done-when drive file, then the form's state.
fresh = os.path.join(sc.root, "fresh")
sc.must("host", "fresh", fresh)
check(sorted(os.listdir(os.path.join(fresh, "security"))) == ["ca_list.pem", "daemon", "dhparam.pem"],
      "host fresh: %s" % os.listdir(os.path.join(fresh, "security")))
rc, out = run(fresh, ["waitpage:" + LOGIN, "grab:login:x.png", "quit"])
check(rc == 0 and out == ["PAGE\t" + LOGIN, "SHOT\t%s\t281x479" % os.path.join(sc.root, "x.png"),
                          "DONE"], "fresh machine: exit %d, %s" % (rc, out))
check(open(os.path.join(sc.root, "x.png"), "rb").read(8) == b"\x89PNG\r\n\x1a\n", "a PNG")
lg = log(fresh)
for line in ("could not get HOSTID", "could not get GROUPID", "could not get GRPADEMON information",
             "whatelse 1 login_mode 1"):
    check(line in lg, "fresh lg1 holds %r" % line)
rc, out = run(fresh, ["waitpage:" + LOGIN, "waittext:login:Kelno (1.2-4)",
                      "waittext:%s_ple_server:127.0.0.1:%d:5000" % (LOGIN, main_port),
                      "status:login", "quit"])
check(rc == 0 and out[1:3] == ["TEXT\tlogin\tKelno (1.2-4)",
                               "TEXT\t%s_ple_server\t127.0.0.1:%d" % (LOGIN, main_port)],
      "fresh: title and the main daemon as login target: %s" % out)
check("STATUS\tlogin\t#000000\t" in out, "status line: %s" % out)

# With groups: the DEFAULT group current, its cached daemon the login target.
grp = sc.app(501)
sc.must("host", "install", 501, grp)
rc, out = run(grp, ["waitpage:" + LOGIN, "waittext:%s_pco_group:Work:5000" % LOGIN,
                    "waittext:%s_ple_server:127.0.0.1:%d:5000" % (LOGIN, gd_port), "quit"])
check(rc == 0 and out[-1] == "DONE", "group machine: exit %d, %s" % (rc, out))
check("whatelse 4 login_mode 2" in log(grp), "group machine: whatelse 4, mode 2")

# Installed without groups: whatelse 3, mode 1, the main daemon.
nog = sc.app(502)
sc.must("host", "install", 502, nog, "--no-groups")
check(not os.path.exists(os.path.join(nog, "security", "groupid")), "--no-groups writes no list")
rc, out = run(nog, ["waitpage:" + LOGIN,
                    "waittext:%s_ple_server:127.0.0.1:%d:5000" % (LOGIN, main_port), "quit"])
check(rc == 0 and out[-1] == "DONE", "no groups: exit %d, %s" % (rc, out))
check("whatelse 3 login_mode 1" in log(nog), "no groups: whatelse 3, mode 1")

# ---- the hook: typing, a line of standard input never printed, failures --------------------
rc, out = run(fresh, ["waitpage:" + LOGIN, "type:%s_ple_login:ann@example.org" % LOGIN,
                      "typeline:%s_ple_password" % LOGIN,
                      "waittext:%s_ple_login:ann@example.org" % LOGIN,
                      "waittext:%s_ple_password:%s" % (LOGIN, "\u25cf" * 6), "quit"],
              stdin="s3cr3t\n")
check(rc == 0 and out[-1] == "DONE" and "s3cr3t" not in "\n".join(out),
      "typed e-mail and password line: %s" % out)
check("s3cr3t" not in log(fresh), "the typed password is not logged")
for steps, what in ((["waitpage:" + LOGIN, "click:nosuch_widget", "quit"], "unknown name"),
                    (["frobnicate:x"], "unknown step"),
                    (["waitpage:nosuch_page:300"], "a wait past its deadline")):
    rc, out = run(fresh, steps)
    check(rc == 3 and out and out[-1].startswith("FAIL\t") and "DONE" not in out,
          "%s: exit %d, %s" % (what, rc, out))

sys.exit(verdict())
