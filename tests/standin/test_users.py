"""Users on the stand-in daemons: `standin admin user add/set` (ids, pseudonyms),
VALIDATE_PASSWORD, HOST_VALIDATE and USER_GETINFO on the main and the group daemon for a user
logged in without a certificate, the group daemon's host transactions refused to such a session,
scripted answers (`reply`, `delay`) and `requests --users`."""

import os
import subprocess
import sys
import time

from kelnotest import check, verdict  # noqa: E402
from scene import Scene, props  # noqa: E402

sc = Scene()
MAIN, GD = 900, 3007
main_port = sc.start("main", MAIN)
gd_port = sc.start("group", GD)
SERVICE = {main_port: "serv_transcore", gd_port: "serv_transmaster"}

# ---- users -----------------------------------------------------------------------------------
check(sc.must("user", "add", "ann@example.org", "ID=4242", "LOGIN=Annie", stdin="secret\n") ==
      ["4242"], "user add with ID= prints it")
bob = sc.must("user", "add", "bob@example.org", stdin="hunter2\n")
check(bob == ["4243"], "user add without ID= takes the next id: %s" % bob)
check(sc.must("user", "add", "ann@example.org", stdin="secret\n") == ["4242"],
      "a user added again keeps its id")
for args, want in [(("user", "add", "cid@example.org", "ID=4242"), 1),
                   (("user", "add", "cid@example.org", "COLOUR=red"), 2),
                   (("user", "set", "nobody@example.org", "LOGIN=x"), 1),
                   (("user", "set", "4243", "ID=4242"), 1),
                   (("user", "set", "4243"), 2),
                   (("reply", "USER_GETINFO", "x:1"), 1),
                   (("reply", "USER_GETINFO", "l:@/nonexistent/file"), 1),
                   (("delay", "USER_GETINFO", "-5"), 2)]:
    rc, _, _ = sc.admin(*args, stdin="pw\n")
    check(rc == want, "admin %s: exit %d, want %d" % (" ".join(map(str, args)), rc, want))
# `batch`: the commands of standard input in one process, a password read from the next line;
# the first that fails ends the batch with its status and the rest is not run.
out = sc.batch([("user", "add", "dee@example.org", "ID=4250"), ("pw",),
                ("user", "set", "4250", "LOGIN=Dee"), ("user", "add", "fay@example.org", "ID=4251"),
                ("pw",)])
check(out == ["4250", "4251"], "batch runs each command: %s" % out)
rc, out, _ = sc.admin("batch", stdin="user\tset\tnobody@example.org\tLOGIN=x\n"
                                     "user\tadd\tgil@example.org\tID=4252\npw\n")
check(rc == 1 and out == [], "batch stops at a failing command: %d %s" % (rc, out))
check(sc.admin("user", "set", "4252", "LOGIN=g")[0] == 1, "the commands after it are not run")
sc.work_group(hosts=[(501, "ann@example.org"), (502, "bob@example.org")], members=[501])


def ucall(port, login, name, *args):
    """One transaction as a user (no certificate); the answer rows."""
    a = sc.call_args(port, SERVICE[port], name, 501, MAIN if port == main_port else GD, *args)
    a[a.index("--hostid"):a.index("--hostid") + 2] = ["--no-cert", "--login", login]
    r = subprocess.run(a, capture_output=True, text=True, timeout=90)
    return [line.split("\t") for line in r.stdout.splitlines()]


ANN, BOB = "ann@example.org:secret", "bob@example.org:hunter2"
for port in (main_port, gd_port):
    role = SERVICE[port]
    check(ucall(port, ANN, "VALIDATE_PASSWORD", "s:ann@example.org", "s:secret") ==
          [["i4:0", "u4:4242", "s:Welcome"]], "%s: VALIDATE_PASSWORD" % role)
    for args in (("s:ann@example.org", "s:other"), ("s:bob@example.org", "s:secret"),
                 ("s:ann@example.org",)):
        check(ucall(port, ANN, "VALIDATE_PASSWORD", *args) ==
              [["i4:5", "s:Inconsistent credentials"]], "%s: VALIDATE_PASSWORD %s" % (role, args))
    check(ucall(port, ANN, "VALIDATE_PASSWORD", "s:ann@example.org", "s:wrong") == [] or
          ucall(port, "ann@example.org:wrong", "VALIDATE_PASSWORD", "s:ann@example.org",
                "s:wrong") == [["i4:4", "s:Bad login"]], "%s: a wrong password" % role)
    for host, want in ((501, [["i4:0", "s:OK"]]),
                       (502, [["i4:5", "i4:5", "s:This machine belongs to another account"]]),
                       (999, [["i4:5", "i4:1", "s:Unknown machine"]])):
        got = ucall(port, ANN, "HOST_VALIDATE", "u4:%d" % host)
        check(got == want, "%s: HOST_VALIDATE %d: %s" % (role, host, got))
    rows = ucall(port, ANN, "USER_GETINFO", "u4:4242")
    ok = len(rows) == 1 and rows[0][0] == "i4:0" and rows[0][2] == "s:OK"
    check(ok and props(rows[0][1])[0] == {"EMAIL": "ann@example.org", "USERID": "4242",
                                          "LOGIN": "Annie"}, "%s: USER_GETINFO: %s" % (role, rows))
    check(ucall(port, ANN, "USER_GETINFO", "u4:4243") == [["i4:5", "s:Not your account"]],
          "%s: USER_GETINFO of another user" % role)
    rows = ucall(port, BOB, "USER_GETINFO", "u4:4243")
    check(rows and rows[0][0] == "i4:0" and "LOGIN" not in props(rows[0][1])[0],
          "%s: USER_GETINFO without a pseudonym: %s" % (role, rows))

# user set: by e-mail and by id.
sc.must("user", "set", "bob@example.org", "LOGIN=Bobby")
sc.must("user", "set", "4243", "ID=5000")
rows = ucall(gd_port, BOB, "USER_GETINFO", "u4:5000")
check(rows and rows[0][0] == "i4:0" and props(rows[0][1])[0].get("LOGIN") == "Bobby",
      "user set LOGIN and ID: %s" % rows)

# The group daemon: a host transaction refuses a user, still serves a host; a bad login.
# HOST_NOP is also the user's connection test.
check(ucall(gd_port, ANN, "HOST_NOP") == [["i4:0", "s:OK"]], "HOST_NOP answers a user OK")
for name, args in (("TASK_LIST", ("u4:501",)), ("RDVS_GETINFO", ("u4:501",))):
    rows = ucall(gd_port, ANN, name, *args)
    check(rows == [["i4:5", "s:Hosts only: no certificate"]],
          "%s refused to a user: %s" % (name, rows))
check(sc.call(gd_port, "serv_transmaster", "HOST_NOP", 501, GD) == [["i4:0", "s:NOP"]],
      "HOST_NOP still serves a host")
check(ucall(gd_port, "ann@example.org:wrong", "HOST_VALIDATE", "u4:501") ==
      [["i4:4", "s:Bad login"]], "group daemon: a wrong password is a bad login")
rows = sc.call(gd_port, "serv_transmaster", "USER_GETINFO", 501, GD, "u4:4242")
check(rows == [["i4:5", "s:A user's login is needed"]],
      "a host gets no user's information: %s" % rows)

# ---- scripted answers ------------------------------------------------------------------------
# A record-list file to answer with: the group list that `host install` writes.
sc.must("host", "install", 501, sc.app(501))
listfile = os.path.join(sc.app(501), "security", "groupid")
sc.must("reply", "VALIDATE_PASSWORD", "i4:4", "USER=bob@example.org")
sc.must("reply", "VALIDATE_PASSWORD", "i4:0", "s:two values", "COUNT=2", "AFTER=1")
sc.must("reply", "HOST_VALIDATE", "none")
sc.must("reply", "USER_GETINFO", "i4:0", "l:@" + listfile, "s:from file")
VP = ("s:ann@example.org", "s:secret")
check(ucall(main_port, ANN, "VALIDATE_PASSWORD", *VP) == [["i4:0", "u4:4242", "s:Welcome"]],
      "AFTER=1: the first request gets the normal answer; USER= spares another user")
for i in range(2):
    check(ucall(main_port, ANN, "VALIDATE_PASSWORD", *VP) == [["i4:0", "s:two values"]],
          "reply COUNT=2, answer %d" % (i + 1))
check(ucall(main_port, ANN, "VALIDATE_PASSWORD", *VP) == [["i4:0", "u4:4242", "s:Welcome"]],
      "after COUNT the normal answer")
check(ucall(main_port, BOB, "VALIDATE_PASSWORD", "s:bob@example.org", "s:hunter2") ==
      [["i4:4"]], "reply USER=: bob's answer")
check(ucall(gd_port, ANN, "HOST_VALIDATE", "u4:501") == [], "reply none: no answer row")
check(ucall(gd_port, ANN, "HOST_VALIDATE", "u4:501") == [["i4:0", "s:OK"]], "none used once")
rows = ucall(main_port, ANN, "USER_GETINFO", "u4:4242")
check(len(rows) == 1 and rows[0][0] == "i4:0" and rows[0][1].startswith("l:") and
      rows[0][2] == "s:from file", "reply l:@FILE: %s" % rows)
sc.must("delay", "HOST_VALIDATE", "400")
t0 = time.monotonic()
rows = ucall(main_port, ANN, "HOST_VALIDATE", "u4:501")
check(rows == [["i4:0", "s:OK"]] and time.monotonic() - t0 >= 0.4, "delay holds the answer")

# ---- requests --users --------------------------------------------------------------------------
rc, out, _ = sc.admin("requests", "--users", "USER_GETINFO")
lines = [line.split("\t") for line in out]
check(rc == 0 and lines and all(len(l) == 5 and l[1] == "USER_GETINFO" for l in lines),
      "requests --users TRANS: %s" % out)
check(["serv_transcore", "ann@example.org", "u4:4242"] in [l[2:] for l in lines] and
      ["serv_transmaster", "-", "u4:4242"] in [l[2:] for l in lines],
      "service, user (- for a host) and arguments: %s" % out)
rc, out, _ = sc.admin("requests", "--users")
check(out and not any("secret" in l or "hunter2" in l or "wrong" in l for l in out),
      "never a password: %s" % [l for l in out if "VALIDATE" in l][:3])
recorded = [l.split("\t") for l in out if "\tVALIDATE_PASSWORD\t" in l]
check(recorded and all(l[3] in ("ann@example.org", "bob@example.org") for l in recorded),
      "VALIDATE_PASSWORD recorded with its user: %s" % recorded[:2])
check(len(sc.admin("requests")[1]) == len(out), "requests without --users lists as many")
sys.exit(verdict())
