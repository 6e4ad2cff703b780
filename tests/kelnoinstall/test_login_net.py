"""The login road of kelnoinstall against the stand-in daemons on loopback: the real program on
the offscreen platform, driven by its drive hook (e-mail typed, the password line from standard
input, Connect clicked), each road read in `standin admin requests --users` and the page that
opens read from the window registry (waitpage)."""

import os
import sys

from kelnotest import check, held_port, verdict  # noqa: E402
from scene import Scene  # noqa: E402
import instdrive  # noqa: E402
from instdrive import LOGIN  # noqa: E402
import pages  # noqa: E402

MAIN, GD = 900, 3007
ANN = "ann@example.org"

sc = Scene()
main_port = sc.start("main", MAIN)
gd_port = sc.start("group", GD)
sc.work_group(users=[(ANN, 4242, "secret", "LOGIN=Annie"), ("bob@example.org", None, "hunter2")],
              hosts=[(501, ANN), (502, ANN), (503, "bob@example.org")], members=[501, 503])


def run(app, steps, stdin):
    return instdrive.run(sc.root, app, steps, stdin=stdin)


def road(app, then, email=ANN, stdin="secret\n", first=(), click=True):
    """Types the e-mail and the password line, clicks Connect, then runs the steps `then`;
    (exit status, output, the requests recorded meanwhile as (name, service, user, args))."""
    before = len(sc.admin("requests", "--users")[1])
    steps = ["waitpage:" + LOGIN, *first]
    if email:
        steps.append("type:%s_ple_login:%s" % (LOGIN, email))
    steps.append("typeline:%s_ple_password" % LOGIN)
    if click:
        steps.append("click:%s_ppb_connect" % LOGIN)
    steps += [*then, "quit"]
    rc, out = run(app, steps, stdin)
    reqs = [tuple(line.split("\t", 4)[1:]) for line in sc.admin("requests", "--users")[1][before:]]
    return rc, out, reqs


def names(reqs, service=None, user=ANN):
    """The login road's requests: the albums page's own GROUP_GETINFO, the friends' albums
    page's album list and the devices page's reference lists (asked for when the backup window
    is built) left out."""
    return [r[0] for r in reqs if (service is None or r[1] == service) and r[2] == user and
            r[0] not in ("GROUP_GETINFO", "ALBUM_LIST_PER_USER") and not r[0].startswith("DEV_")]


def page(path):
    return "waitpage:" + path


# Group machine: the cached group daemon, the done-when road.
grp = sc.app(501)
sc.must("host", "install", 501, grp)
rc, out, reqs = road(grp, [page(pages.subscription)])
check(rc == 0 and out == ["PAGE\t" + LOGIN, ("PAGE\t" + pages.subscription), "DONE"],
      "group machine: exit %d, %s" % (rc, out))
check(names(reqs, "serv_transmaster") == ["VALIDATE_PASSWORD", "HOST_VALIDATE", "USER_GETINFO"]
      and names(reqs, "serv_transcore") == [], "group machine's road: %s" % reqs)
check(("VALIDATE_PASSWORD", "serv_transmaster", ANN, "s:%s\ts:*" % ANN) in reqs,
      "the password is not recorded: %s" % reqs)

# The box ticked: gui.inf keeps the login, never the password.
# Fresh machine: the main daemon, no host to check, the install window's intro.
fresh = os.path.join(sc.root, "fresh")
sc.must("host", "fresh", fresh)
rc, out, reqs = road(fresh, [page(pages.inst_intro)])
check(rc == 0 and ("PAGE\t" + pages.inst_intro) in out and out[-1] == "DONE",
      "fresh machine: exit %d, %s" % (rc, out))
# The introduction page may already have asked for the user's machines.
check(names(reqs, "serv_transcore")[:2] == ["VALIDATE_PASSWORD", "USER_GETINFO"] and
      set(names(reqs, "serv_transcore")[2:]) <= {"HOST_LIST_PER_USER"} and
      names(reqs, "serv_transmaster") == [], "fresh machine's road: %s" % reqs)

# Installed without groups: the host is checked at the main daemon, then the group page.
nog = sc.app(502)
sc.must("host", "install", 502, nog, "--no-groups")
rc, out, reqs = road(nog, [page(pages.inst_group)])
check(rc == 0 and ("PAGE\t" + pages.inst_group) in out and out[-1] == "DONE",
      "no groups: exit %d, %s" % (rc, out))
# The group page may already have asked for the group list.
check(names(reqs, "serv_transcore")[:3] == ["VALIDATE_PASSWORD", "HOST_VALIDATE", "USER_GETINFO"]
      and set(names(reqs, "serv_transcore")[3:]) <= {"CORE_GROUP_LIST"},
      "no groups' road: %s" % reqs)

# Another user's host: the install window's "wrong" page.
other = sc.app(503)
sc.must("host", "install", 503, other)
rc, out, reqs = road(other, [page(pages.inst_wrong)])
check(rc == 0 and ("PAGE\t" + pages.inst_wrong) in out and out[-1] == "DONE",
      "another user's host: exit %d, %s" % (rc, out))
check(names(reqs)[:2] == ["VALIDATE_PASSWORD", "HOST_VALIDATE"], "wrong host's road: %s" % reqs)

# Refusals scripted at the group daemon: the status line says why, no page opens.
for values, want in ((["i4:4"], "Bad login"),
                     (["i4:5", "s:Account suspended"], "Account suspended"),
                     (["s:text first"], "Internal error"),
                     (["i4:5", "i4:1", "i4:2", "s:four"], "Internal error"),
                     (["i4:0", "s:two values"], "Internal error")):
    sc.must("reply", "VALIDATE_PASSWORD", *values, "USER=" + ANN)
    # A refusal shows in the message label too; "Internal error" in the status bar only.
    wait = "waitfor:status:Internal error:10" if want == "Internal error" else \
        "waittext:%s_pl_message:%s:10000" % (LOGIN, want)
    rc, out, reqs = road(grp, [wait, "status:login"])
    status = [line for line in out if line.startswith("STATUS\tlogin\t")]
    check(rc == 0 and status and status[0].endswith("\t" + want) and
          not any(line.startswith("PAGE\tbackup") for line in out),
          "reply %s: %s" % (values, out))
    check(names(reqs) == ["VALIDATE_PASSWORD"], "reply %s: only the check: %s" % (values, reqs))

# An empty e-mail: nothing sent.
rc, out, reqs = road(grp, ["waitfor:status:Insert your email:10", "status:login"], email=None)
check(rc == 0 and any(l.startswith("STATUS\tlogin\t") and l.endswith("\tInsert your email")
                      for l in out) and reqs == [], "empty e-mail: %s %s" % (out, reqs))

# Connect is the page's default button: Return in either field acts as Connect. With the
# password missing it asks for it and sends nothing; with the form complete it logs in.
before = len(sc.admin("requests")[1])
rc, out = run(grp, ["waitpage:" + LOGIN, "type:%s_ple_login:%s" % (LOGIN, ANN),
                    "key:%s_ple_login:Return" % LOGIN,
                    "waitfor:status:Insert your account password:10", "status:login", "quit"], "")
check(rc == 0 and out[-1] == "DONE" and len(sc.admin("requests")[1]) == before and
      any(l.startswith("STATUS\tlogin\t") and l.endswith("\tInsert your account password")
          for l in out),
      "Return in the e-mail field without a password sends nothing: %s" % out)
rc, out, reqs = road(grp, ["key:%s_ple_login:Return" % LOGIN,
                           page(pages.subscription)], click=False)
check(rc == 0 and ("PAGE\t" + pages.subscription) in out and
      names(reqs, "serv_transmaster")[0] == "VALIDATE_PASSWORD",
      "Return in the e-mail field connects: %s %s" % (out, reqs))
rc, out, reqs = road(grp, ["key:%s_ple_password:Return" % LOGIN,
                           page(pages.subscription)], click=False)
check(rc == 0 and ("PAGE\t" + pages.subscription) in out and
      names(reqs, "serv_transmaster")[0] == "VALIDATE_PASSWORD",
      "Return in the password field connects: %s %s" % (out, reqs))

# A held answer and a second Connect (Return in the password field while Connect is
# disabled): two checks sent, the first one's rows change nothing, the page opens.
sc.must("delay", "VALIDATE_PASSWORD", "1500")
rc, out, reqs = road(grp, ["key:%s_ple_password:Return" % LOGIN,
                           page(pages.subscription)])
check(rc == 0 and out.count(("PAGE\t" + pages.subscription)) == 1 and out[-1] == "DONE",
      "two clicks: %s" % out)
check(names(reqs, "serv_transmaster")[:2] == ["VALIDATE_PASSWORD", "VALIDATE_PASSWORD"],
      "two clicks, two checks: %s" % reqs)

# Information without LOGIN still opens the page.
sc.must("reply", "USER_GETINFO", "i4:0", "l:@" + os.path.join(grp, "security", "groupid"),
        "s:OK", "USER=" + ANN)
rc, out, reqs = road(grp, [page(pages.subscription)])
check(rc == 0 and ("PAGE\t" + pages.subscription) in out and
      names(reqs)[-1] == "USER_GETINFO", "USER_GETINFO without LOGIN: %s %s" % (out, reqs))

# A dead cached address (a closed port): "Connection error", the main daemon's newer values,
# a second VALIDATE_PASSWORD at the group daemon; the cache then holds exactly the three lines.
cache = os.path.join(grp, "security", "groupid.9")
dead = held_port()
three = {"GRPDAEMON_HOSTID=%d" % GD, "GRPDAEMON_HOSTNAME=127.0.0.1", "GRPDAEMON_PORT=%d" % gd_port}
for lines, what in ((["GRPDAEMON_HOSTID=%d" % GD, "GRPDAEMON_HOSTNAME=127.0.0.1",
                      "GRPDAEMON_PORT=%d" % dead], "dead cached address"),
                    (["GRPDAEMON_HOSTNAME=127.0.0.1", "GRPDAEMON_PORT=%d" % gd_port],
                     "cache without GRPDAEMON_HOSTID")):
    with open(cache, "w") as f:
        f.write("\n".join(lines) + "\n")
    rc, out, reqs = road(grp, [page(pages.subscription)])
    check(rc == 0 and ("PAGE\t" + pages.subscription) in out, "%s: %s" % (what, out))
    check(names(reqs, "serv_transcore") == ["CORE_GRPDAEMON_GETINFO"] and
          names(reqs, "serv_transmaster") == ["VALIDATE_PASSWORD", "HOST_VALIDATE",
                                              "USER_GETINFO"], "%s: road %s" % (what, reqs))
    with open(cache) as f:
        got = f.read().splitlines()
    check(len(got) == 3 and set(got) == three, "%s: the cache afterwards: %s" % (what, got))

# The address lookup runs off the GUI thread: while the main daemon holds its answer the
# window's steps go on and its status shows the lookup; the login then ends as before.
with open(cache, "w") as f:
    f.write("GRPDAEMON_HOSTID=%d\nGRPDAEMON_HOSTNAME=127.0.0.1\nGRPDAEMON_PORT=%d\n" % (GD, dead))
sc.must("delay", "CORE_GRPDAEMON_GETINFO", "4000")
rc, out, reqs = road(grp, ["waitfor:status:Retreiving newer connection values...wait:3",
                           page(pages.subscription)])
check(rc == 0 and ("PAGE\t" + pages.subscription) in out,
      "the window goes on during the lookup: %s" % out[-4:])

# The pseudonym in the backup window's status bar; the login window hidden.
rc, out, reqs = road(grp, [page(pages.subscription), "pseudo:backup", "state:login"])
check(rc == 0 and "PSEUDO\tbackup\tAnnie" in out and "STATE\tlogin\tenabled\thidden" in out,
      "pseudonym shown, login window hidden: %s" % out)

CONNECT = LOGIN + "_ppb_connect"
# Typing enables Connect again while an answer is held.
sc.must("delay", "VALIDATE_PASSWORD", "3000")
rc, out, reqs = road(grp, ["state:" + CONNECT, "type:%s_ple_login:x" % LOGIN, "state:" + CONNECT])
states = [line for line in out if line.startswith("STATE\t")]
check(rc == 0 and states == ["STATE\t%s\tdisabled\tvisible" % CONNECT,
                             "STATE\t%s\tenabled\tvisible" % CONNECT],
      "typing enables Connect: %s" % out)

# A dead cached address: the refresh writes the server field without enabling Connect; the
# answer at the refreshed address is a refusal; a later connection error in the same run shows
# only "Connection error" (no second refresh) and leaves Connect enabled. Connect is read once
# the server field shows the refreshed address (the check at that address is then sent and its
# answer held).
with open(cache, "w") as f:
    f.write("GRPDAEMON_HOSTID=%d\nGRPDAEMON_HOSTNAME=127.0.0.1\nGRPDAEMON_PORT=%d\n" % (GD, dead))
sc.must("delay", "VALIDATE_PASSWORD", "1500")
sc.must("reply", "VALIDATE_PASSWORD", "i4:4", "USER=" + ANN)
sc.must("reply", "VALIDATE_PASSWORD", "none", "USER=" + ANN)
rc, out, reqs = road(grp, ["waittext:%s_ple_server:127.0.0.1:%d:10000" % (LOGIN, gd_port),
                           "state:" + CONNECT,
                           "waittext:%s_pl_message:Bad login" % LOGIN, "state:" + CONNECT,
                           "click:" + CONNECT, "waitfor:status:Connection error:10",
                           "statuslog:login", "state:" + CONNECT],
                     first=["watch:login"])
states = [line.split("\t")[2] for line in out if line.startswith("STATE\t")]
texts = [line.split("\t", 2)[2] for line in out if line.startswith("STATUSLOG\t")]
check(rc == 0 and states == ["disabled", "enabled", "enabled"], "Connect states: %s" % out)
check(texts[-3:] == ["Bad login", "Connecting", "Connection error"] and
      texts.count("Retreiving newer connection values...wait") == 1,
      "a later failure: only Connection error: %s" % texts)
check(names(reqs, "serv_transcore") == ["CORE_GRPDAEMON_GETINFO"], "one refresh: %s" % reqs)

# A stopped main daemon (its port refuses): the attempt ends with "Connection error" kept on the
# page, the busy animation and the wait cursor stopped, Connect enabled.
down = os.path.join(sc.root, "down")
sc.must("host", "fresh", down)
daemon_file = os.path.join(down, "security", "daemon")
with open(daemon_file) as f:
    lines = [l for l in f.read().splitlines() if not l.startswith("DAEMON_PORT=")]
with open(daemon_file, "w") as f:
    f.write("\n".join(lines + ["DAEMON_PORT=%d" % held_port()]) + "\n")
RUNNING = "login__running"
rc, out, reqs = road(down, ["waitfor:status:Connection error:30", "state:" + RUNNING,
                            "state:" + CONNECT, "waittext:%s_pl_message:Connection error:1000" % LOGIN])
check(rc == 0 and "STATE\t%s\tenabled\thidden" % RUNNING in out and
      "STATE\t%s\tenabled\tvisible" % CONNECT in out and out[-1] == "DONE",
      "stopped server: no spinner, Connect enabled, the reason on the page: %s" % out)

# The box ticked: gui.inf keeps the login and the choice, never the password.
rc, out, reqs = road(grp, [page(pages.subscription)],
                     first=["click:%s_pcb_info" % LOGIN])
with open(os.path.join(grp, "conf", "gui.inf"), errors="replace") as f:
    inf = f.read()
check(rc == 0 and "LOGIN" in inf and ANN in inf and "KEEPINFO" in inf and "secret" not in inf,
      "box ticked: gui.inf %r" % inf)

sys.exit(verdict())
