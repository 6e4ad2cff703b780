"""The main program's two windows against the stand-in daemons on loopback: the roads from the
login (the real program and its drive hook) into the installation window's introduction,
wrong-machine and completion pages and into the backup window, and single pages under
gui_probe page (the window built as the program builds it, the session set by its setters)."""

import json
import os
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene  # noqa: E402
import instdrive  # noqa: E402
from instdrive import LOGIN  # noqa: E402
import pages  # noqa: E402

MAIN, GD = 900, 3007
ANN, CAROL = "ann@example.org", "carol@example.org"
INTRO = pages.inst_intro

sc = Scene()
sc.start("main", MAIN)
sc.start("group", GD)
sc.work_group(users=[(ANN, 4242, "secret", "LOGIN=Annie"), (CAROL, 4343, "carolpw"),
                     ("bob@example.org", None, "hunter2")],
              hosts=[(501, ANN, "HOSTNAME=alpha", "OSID=2", "IPADDRESS=10.0.0.1", "DECLARETIME=0"),
                     (502, ANN, "HOSTNAME=<b>beta</b>", "OSID=2", "IPADDRESS=10.0.0.2",
                      "DECLARETIME=1234567890"),
                     (503, "bob@example.org")], members=[501, 503])

# A 1280 x 1024 offscreen screen, and where the application centres a window on it.
screens = os.path.join(sc.root, "screens.json")
with open(screens, "w") as f:
    json.dump({"screens": [{"name": "main", "x": 0, "y": 0, "width": 1280, "height": 1024,
                            "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}, f)
SCREEN = {"QT_QPA_PLATFORM": "offscreen:configfile=" + screens}


def centred(w, h):
    r = subprocess.run([instdrive.GUI_PROBE, "app", "--center", "%dx%d" % (w, h)],
                       capture_output=True, text=True, env={**os.environ, **SCREEN}, timeout=60)
    moved = [line.split("\t")[1:] for line in r.stdout.splitlines() if line.startswith("MOVED")]
    return moved[0] if moved else None


def road(app, then, email=ANN, stdin="secret\n", extra=None):
    """Logs in through the real program, then runs the steps `then`; (exit status, output, the
    requests recorded meanwhile as (name, service, user, args))."""
    before = len(sc.admin("requests", "--users")[1])
    steps = ["waitpage:" + LOGIN, "type:%s_ple_login:%s" % (LOGIN, email),
             "typeline:%s_ple_password" % LOGIN, "click:%s_ppb_connect" % LOGIN, *then]
    rc, out = instdrive.run(sc.root, app, steps, stdin=stdin, extra=extra)
    reqs = [tuple(line.split("\t", 4)[1:]) for line in sc.admin("requests", "--users")[1][before:]]
    return rc, out, reqs


def page(app, path, *args, stdin="", extra=None):
    return instdrive.page(sc.root, app, path, *args, stdin=stdin, extra=extra)


def statuses(out, window="install"):
    return [line.split("\t")[3] for line in out if line.startswith("STATUS\t%s\t" % window)]


# Done when: a fresh machine, a user without machines. The answer is held, so the page is
# seen waiting first; then the welcome frame, "Install" and "Cancel"; Next opens "new" on its
# one-shot face, whose Back reads "Close" (the host list is not asked for again).
fresh = os.path.join(sc.root, "fresh")
sc.must("host", "fresh", fresh)
sc.must("delay", "HOST_LIST_PER_USER", "1500")
rc, out, reqs = road(fresh, [
    "waitpage:" + INTRO, "waittext:%s_ptb_wait:Waiting..." % INTRO,
    "waitfor:status:Group list available", "waittext:%s_next:Install" % INTRO,
    "waittext:%s_close:Cancel" % INTRO, "grab:install:%s" % os.path.join(sc.root, "intro.png"),
    "click:%s_next" % INTRO, ("waitpage:" + pages.inst_new),
    ("waittext:" + pages.inst_new + "_back:Close"), ("waitfor:answered:" + pages.inst_new),
    "quit"], email=CAROL,
    stdin="carolpw\n")
check(rc == 0 and out[:2] == ["PAGE\t" + LOGIN, "PAGE\t" + INTRO] and out[-1] == "DONE",
      "fresh machine: exit %d, %s" % (rc, out))
check("SHOT\t%s\t400x500" % os.path.join(sc.root, "intro.png") in out, "400 x 500: %s" % out)
check([r[0] for r in reqs if r[0] == "HOST_LIST_PER_USER"] == ["HOST_LIST_PER_USER"] and
      ("HOST_LIST_PER_USER", "serv_transcore", CAROL, "u4:4343") in reqs,
      "one HOST_LIST_PER_USER for the user's id at the main daemon: %s" % reqs)

# The installation window centred on a 1280 x 1024 screen, whichever page opens first.
for path in (INTRO, pages.inst_wrong):
    rc, out = page(fresh, path, "--userid", 4343, "waitpage:" + path, extra=SCREEN)
    want = "WINDOW\tinstall\t%s\t%s\t1" % tuple(centred(400, 500))
    check(rc == 0 and want in out, "%s centred: %s (want %s)" % (path, out, want))

# Two machines: the reply's order, the first machine's details (DECLARETIME 0 in UTC); the
# older configuration chosen and a machine picked lead to "reconst"; Next as the page opens
# installs a new machine, never taking over the machine that happens to be highlighted.
base = ["--login", ANN, "--password-stdin", "--userid", 4242]
rc, out = page(fresh, INTRO, *base, "waitfor:status:Group list available",
               "waittext:%s_pl_name:alpha" % INTRO, "waittext:%s_pl_time:1970/1/1 00:00 " % INTRO,
               "waittext:%s_prb_old:Rebuilding a old configuration?" % INTRO,
               "click:%s_prb_old" % INTRO, "select:%s_pvl_hosts:0" % INTRO,
               "click:%s_next" % INTRO, ("waitpage:" + pages.inst_reconst), stdin="secret\n")
check(rc == 0 and ("PAGE\t" + pages.inst_reconst) in out, "two machines: %s" % out)
rc, out = page(fresh, INTRO, *base, "waitfor:status:Group list available",
               "click:%s_next" % INTRO, ("waitpage:" + pages.inst_new), stdin="secret\n")
check(rc == 0 and ("PAGE\t" + pages.inst_new) in out and
      ("PAGE\t" + pages.inst_reconst) not in out, "Next at once: a new machine: %s" % out)

# Reply checks, scripted: a refusal shows its text; a closed connection, a success without a
# list and four values show nothing and leave Next off (waiting for it fails).
for values, shown in ((["none"], None), (["i4:5", "s:no"], "no"), (["i4:0", "s:x"], None),
                      (["i4:5", "i4:1", "i4:2", "s:four"], None),
                      (["i4:5", "i4:7", "s:three values"], "three values")):
    sc.must("reply", "HOST_LIST_PER_USER", *values, "USER=" + ANN)
    # Once the page is open (its opening events come after the first step), the reply handled.
    steps = ["waitpage:" + INTRO] + (["waitfor:status:%s:20" % shown] if shown else []) + [
        "waitfor:answered"]
    rc, out = page(fresh, INTRO, *base, *steps, "waitfor:enabled:%s_next:1" % INTRO,
                   stdin="secret\n")
    check(rc == 1 and any(line.startswith("FAIL\t") for line in out) and
          (shown is None or shown in statuses(out)) and
          "Group list available" not in statuses(out), "reply %s: exit %d, %s" % (values, rc, out))

# Another user's machine: "wrong"; its Close ends the program.
other = sc.app(503)
sc.must("host", "install", 503, other)
rc, out, reqs = road(other, [("waitpage:" + pages.inst_wrong),
                             ("click:" + pages.inst_wrong + "_close"), "waitfor:exit:20"])
check(rc == 0 and ("PAGE\t" + pages.inst_wrong) in out and out[-1] == "EXIT",
      "wrong machine, Close: exit %d, %s" % (rc, out))

# The completion page by its path: Configure starts bin/kelnowizard (the stub) from the
# application folder and ends the program; Close ends it without starting anything.
done = os.path.join(sc.root, "done")
sc.must("host", "fresh", done)
os.symlink(os.path.join(instdrive.BIN, "stubwright"), os.path.join(done, "bin", "kelnowizard"))
stubs = os.path.join(sc.root, "stubs")
os.makedirs(stubs)
stub_env = {"KELNO_STUB_DIR": stubs, "KELNO_STUB_HOLD": "1"}
rc, out = page(done, pages.inst_done, ("click:" + pages.inst_done + "_close"),
               "waitfor:exit:20", extra=stub_env)
check(rc == 0 and out[-1] == "EXIT" and not os.path.exists(os.path.join(stubs, "kelnowizard.runs")),
      "done page, Close: exit %d, %s" % (rc, out))
rc, out = page(done, pages.inst_done, ("click:" + pages.inst_done + "_configure"),
               "waitfor:exit:20", extra=stub_env)
runs = os.path.join(stubs, "kelnowizard.runs")
with open(runs) if os.path.exists(runs) else open(os.devnull) as f:
    lines = f.read().splitlines()
check(rc == 0 and out[-1] == "EXIT" and len(lines) == 1 and
      lines[0].split("\t")[1:] == [os.path.join(done, "bin", "kelnowizard")],
      "done page, Configure: exit %d, %s, runs %s" % (rc, out, lines))

# An installed machine: the backup window on the friends' albums page, 600 x 660, centred,
# the login window hidden.
grp = sc.app(501)
sc.must("host", "install", 501, grp)
shot = os.path.join(sc.root, "backup.png")
rc, out, reqs = road(grp, [("waitpage:" + pages.subscription), "waitfor:hidden:login",
                           "grab:backup:" + shot, "quit"], extra=SCREEN)
check(rc == 0 and ("PAGE\t" + pages.subscription) in out and
      "SHOT\t%s\t600x660" % shot in out and out[-1] == "DONE", "backup window: %s" % out)
rc, out = page(grp, pages.done, ("waitpage:" + pages.done), extra=SCREEN)
want = "WINDOW\tbackup\t%s\t%s\t1" % tuple(centred(600, 660))
check(rc == 0 and want in out, "backup window centred: %s (want %s)" % (out, want))
rc, out = page(grp, pages.done, ("click:" + pages.done + "_close"),
               "waitfor:exit:20")
check(rc == 0 and out[-1] == "EXIT", "backup done page, Close: %s" % out)

# The account page: the second tab by the preference USE_DEVICES (absent, empty, set), read again
# at the click; the services; the five links, opened by the labels themselves.
ACCOUNT = pages.account
gui_conf = os.path.join(grp, "conf", "gui.conf")
acc = ["--login", ANN, "--password-stdin", "--userid", 4242]
for pref, tab, opens in ((None, "Coming soon ...", None), ("USE_DEVICES=", "My devices", True),
                         ("USE_DEVICES=1", "My devices", True)):
    with open(gui_conf, "w") as f:
        f.write((pref + "\n") if pref else "")
    # The page handles the click on an event queued before the next step runs, and opens a page
    # at once: the account page still shown then is the click's outcome.
    then = [("waitpage:" + pages.device + ":5000")] if opens else [
        "waitpage:%s:1000" % ACCOUNT]
    rc, out = page(grp, ACCOUNT, *acc, "waittext:~plb_bt2:" + tab,
                   "waittext:backup:Manage my account", "click:~plb_bt2", *then,
                   stdin="secret\n")
    check(rc == 0 and out[-1] == "DONE", "account page, %s: exit %d, %s" % (pref, rc, out))
for button, opens in (("protect", pages.browse),
                      ("sharing", pages.subscription), ("profil", ACCOUNT)):
    rc, out = page(grp, ACCOUNT, *acc, "click:~psb_info_" + button,
                   "waitpage:%s:2000" % opens, stdin="secret\n")
    check(rc == 0 and "PAGE\t" + opens in out, "service %s: %s" % (button, out))
shot = os.path.join(sc.root, "account.png")
links = ["click:~pml_links_%d" % n for n in range(1, 6)]
# A click's link is opened while the label's event is handled, before the next step runs.
rc, out = page(grp, ACCOUNT, *acc, *links, "--grab", shot, stdin="secret\n")
site = "https://kelno.example/en/Kelno/account"
check(rc == 0 and [line for line in out if line.startswith("URL\t")] ==
      ["URL\t" + site + p for p in ("/invite?sendto=", "/group", "/profile", "/host", "")] and
      "SHOT\t%s\t600x660" % shot in out and "DONE" in out,
      "account links: %s" % out)

# gui_probe page itself: a USER event reaching a page is printed (the posted event comes before
# the end of the steps, queued after it); an unknown object fails the step (1); a path that no
# window owns, or a malformed step, is a usage error (2).
rc, out = page(grp, ACCOUNT, "post:%s:35" % ACCOUNT)
check(rc == 0 and "USER\t%s\tprobe\t-" % ACCOUNT in out, "USER line: %s" % out)
rc, out = page(fresh, INTRO, "click:~no_such_widget")
check(rc == 1 and any(line.startswith("FAIL\t1\t") for line in out), "unknown object: %s" % out)
for args in (("nowhere_page",), (INTRO, "frobnicate:x")):
    rc, out = page(fresh, *args)
    check(rc == 2, "usage %s: exit %d" % (args, rc))

sys.exit(verdict())
