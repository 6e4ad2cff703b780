"""The group daemon's GROUP_GETINFO for a user logged in without a certificate (members only,
NBUSERS counting the group's users: owners of member hosts and the users it lists, PRIVACY, served only by the group's own daemon)
and `standin admin group add|set ... PRIVACY=`."""

import subprocess
import sys


from kelnotest import check, verdict  # noqa: E402
from scene import Scene, props  # noqa: E402

sc = Scene()
MAIN, GD = 900, 3007
gd_port = sc.start("group", GD)
# dee has no host: she is one of the group's users as its list names her (the album pages' list).
sc.work_group(users=[(email, uid, pw) for email, uid, pw in
                     (("ann@example.org", 11, "secret"), ("bob@example.org", 12, "hunter2"),
                      ("cid@example.org", 13, "pw"), ("dee@example.org", 14, "pw"))],
              hosts=[(host, "%s@example.org" % user) for host, user in
                     ((501, "ann"), (502, "ann"), (503, "bob"), (504, "cid"))],
              members=[501, 502, 503], default=None, group_users=[11, 14])
ANN, BOB, CID = "ann@example.org:secret", "bob@example.org:hunter2", "cid@example.org:pw"


def info(login, *args):
    """GROUP_GETINFO as a user (no certificate): the answer rows."""
    a = sc.call_args(gd_port, "serv_transmaster", "GROUP_GETINFO", 501, GD, *args)
    a[a.index("--hostid"):a.index("--hostid") + 2] = ["--no-cert", "--login", login]
    r = subprocess.run(a, capture_output=True, text=True, timeout=90)
    return [line.split("\t") for line in r.stdout.splitlines()]


def group_props(login, group):
    rows = info(login, "u4:%d" % group)
    if len(rows) != 1 or len(rows[0]) != 3 or rows[0][0] != "i4:0" or rows[0][2] != "s:OK":
        return rows
    return props(rows[0][1])[0]


# The group's users, each once: two owners among three member hosts (ann also listed) and dee,
# listed without a host; private by default.
want = {"NBUSERS": "3", "PRIVACY": "1", "GROUPID": "9", "GROUP_NAME": "Work"}
check(group_props(ANN, 9) == want, "a member's GROUP_GETINFO: %s" % group_props(ANN, 9))
check(group_props(BOB, 9) == want, "every owner of a member host is a member")
NOT_MEMBER = [["i4:5", "s:Not a member of this group"]]
for login, args, why in ((CID, ("u4:9",), "a user without a member host"),
                         (ANN, ("u4:77",), "an unknown group")):
    check(info(login, *args) == NOT_MEMBER, "%s: %s" % (why, info(login, *args)))
check(info(ANN, "s:9")[0][0] == "i4:5", "a text as the group id is refused")
rows = sc.call(gd_port, "serv_transmaster", "GROUP_GETINFO", 501, GD, "u4:9")
check(rows == [["i4:5", "s:A user's login is needed"]], "a host's session is refused: %s" % rows)

# PRIVACY= on add and set; bad settings change nothing.
sc.must("group", "set", 9, "PRIVACY=2", "NAME=Work and play")
got = group_props(ANN, 9)
check(got.get("PRIVACY") == "2" and got.get("GROUP_NAME") == "Work and play",
      "group set PRIVACY and NAME: %s" % got)
sc.must("group", "add", 10, "NAME=Cid", "MEMBERS=504", "PRIVACY=2")
check(group_props(CID, 10).get("PRIVACY") == "2", "group add PRIVACY=2")
for args, rc_want in ((("group", "set", 9, "PRIVACY=3"), 1), (("group", "set", 9, "PRIVACY=x"), 1),
                      (("group", "set", 77, "PRIVACY=2"), 1), (("group", "set", 9, "COLOUR=red"), 1),
                      (("group", "set", 9), 2), (("group", "add", 11, "NAME=x", "PRIVACY=0"), 1)):
    rc, _, _ = sc.admin(*args)
    check(rc == rc_want, "admin %s: exit %d, want %d" % (" ".join(map(str, args)), rc, rc_want))
check(group_props(ANN, 9).get("PRIVACY") == "2", "a refused setting changes nothing")
check(sc.admin("group", "add", 11, "NAME=x", "MEMBERS=501")[0] == 0,
      "a refused add left no group behind")

# Requests are recorded with the user, as every user transaction.
rc, out, _ = sc.admin("requests", "--users", "GROUP_GETINFO")
check(rc == 0 and ["serv_transmaster", "ann@example.org", "u4:9"] in
      [line.split("\t")[2:] for line in out], "requests --users GROUP_GETINFO: %s" % out[:2])

# Another group daemon started since: the groups are its, this one serves none of them.
sc.start("group", 3009)
check(info(ANN, "u4:9") == NOT_MEMBER, "a daemon that is not the group's: %s" % info(ANN, "u4:9"))
sys.exit(verdict())
