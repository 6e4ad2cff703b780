"""The installation window's group page against the stand-in daemons on loopback, driven from
the login of an installed machine without a group list (the real program and its drive hook):
the list and its DEFAULT row, the empty list, the connection test with its one refresh of the
group daemon's address per run, and the local files it keeps or writes."""

import os
import sys

from kelnotest import check, held_port, verdict  # noqa: E402
from scene import Scene  # noqa: E402
import instdrive  # noqa: E402
from instdrive import LOGIN  # noqa: E402
import pages  # noqa: E402

MAIN, GD = 900, 3007
ANN, CAROL = "ann@example.org", "carol@example.org"
GROUP = pages.inst_group
SUBSCRIPTION = pages.subscription

sc = Scene()
sc.start("main", MAIN)
GD_PORT = sc.start("group", GD)
# Group 7 comes first in the list, group 9 is the default.
sc.work_group(users=[(ANN, 4242, "secret"), (CAROL, 4343, "carolpw")],
              hosts=[*((h, ANN) for h in (501, 502, 503, 504)), (601, CAROL)], members=[501],
              before=[(7, "NAME=Family", "MEMBERS=501")])


def machine(host):
    app = sc.app(host)
    sc.must("host", "install", host, app, "--no-groups")
    return app


def security(app, name):
    return os.path.join(app, "security", name)


def write_cache(app, group, port):
    with open(security(app, "groupid.%d" % group), "w") as f:
        f.write("GRPDAEMON_HOSTNAME=127.0.0.1\nGRPDAEMON_PORT=%d\nGRPDAEMON_HOSTID=%d\n" %
                (port, GD))


def read_cache(app, group):
    path = security(app, "groupid.%d" % group)
    if not os.path.exists(path):
        return None
    return dict(line.split("=", 1) for line in open(path).read().split("\n") if "=" in line)


def road(app, then, email=ANN, stdin="secret\n"):
    """Logs in, waits for the group page and its list, then runs `then`; (exit status, output,
    the status texts shown since the page opened, requests meanwhile (name, service, user))."""
    before = len(sc.admin("requests", "--users")[1])
    steps = ["waitpage:" + LOGIN, "type:%s_ple_login:%s" % (LOGIN, email),
             "typeline:%s_ple_password" % LOGIN, "click:%s_ppb_connect" % LOGIN,
             "waitpage:" + GROUP, "watch:install", *then, "statuslog:install", "quit"]
    rc, out = instdrive.run(sc.root, app, steps, stdin=stdin)
    reqs = [tuple(line.split("\t", 4)[1:4]) for line in sc.admin("requests", "--users")[1][before:]]
    shown = [line.split("\t", 2)[2] for line in out if line.startswith("STATUSLOG\tinstall\t")]
    return rc, out, shown, reqs


def names(reqs, name):
    return [r for r in reqs if r[0] == name]


LISTED = "waitfor:status:Group list available"
NEXT = "click:%s_next" % GROUP
HANDED = ["waitpage:" + SUBSCRIPTION, "waitfor:hidden:install"]

# The list from the main daemon, the DEFAULT row current (group 9, whose cache alone exists:
# the first row would have no cache); the local list written; a success at the first try
# leaves the cache as it was.
app = machine(501)
write_cache(app, 9, GD_PORT)
cache = os.stat(security(app, "groupid.9"))
rc, out, shown, reqs = road(app, [LISTED, "waitfor:enabled:%s_next:5" % GROUP, NEXT, *HANDED])
now = os.stat(security(app, "groupid.9"))
groups = open(security(app, "groupid")).read() if os.path.exists(security(app, "groupid")) else ""
check(rc == 0 and "Group connection established" in shown and "Unknown group" not in shown and
      "Connection error" not in shown and len(names(reqs, "HOST_NOP")) == 1 and
      (now.st_ino, now.st_mtime_ns) == (cache.st_ino, cache.st_mtime_ns) and
      "Family" in groups and "Work" in groups,
      "first try: exit %d, %s, %s, %s" % (rc, out, shown, reqs))

# No cache for the chosen group: "Unknown group", HOST_NOP to the session's values (none: it
# fails), then the one refresh of the run, a second HOST_NOP, and the cache written.
app = machine(502)
rc, out, shown, reqs = road(app, [LISTED, NEXT, *HANDED])
check(rc == 0 and shown[shown.index("Unknown group"):] == [
    "Unknown group", "Connection error", "Retreiving newer connection values...wait",
    "Group connection established"] and len(names(reqs, "CORE_GRPDAEMON_GETINFO")) == 1 and
      read_cache(app, 9) == {"GRPDAEMON_HOSTNAME": "127.0.0.1", "GRPDAEMON_PORT": str(GD_PORT),
                             "GRPDAEMON_HOSTID": str(GD)},
      "no cache: exit %d, %s, %s, %s" % (rc, out, shown, reqs))

# The cached daemon is dead: the refresh finds the live one, whose address replaces the cache
# before the backup window opens.
app = machine(503)
write_cache(app, 9, held_port())
rc, out, shown, reqs = road(app, [LISTED, NEXT, *HANDED])
check(rc == 0 and "Retreiving newer connection values...wait" in shown and
      shown[-1] == "Group connection established" and len(names(reqs, "HOST_NOP")) == 1 and
      (read_cache(app, 9) or {}).get("GRPDAEMON_PORT") == str(GD_PORT),
      "dead cache: exit %d, %s, %s, %s" % (rc, out, shown, reqs))

# The refresh itself fails; a later failure in the same run shows "Connection error" only.
# Next is enabled again once the lookup has ended; the second test's reply is awaited before
# the status texts are read.
app = machine(504)
dead = held_port()
write_cache(app, 9, dead)
sc.must("fail", "CORE_GRPDAEMON_GETINFO", 5)
rc, out, shown, reqs = road(app, [LISTED, NEXT, "waitfor:status:Connection error",
                                  "waitfor:enabled:%s_next:10" % GROUP, NEXT, "waitfor:answered"])
check(rc == 0 and shown.count("Retreiving newer connection values...wait") == 1 and
      shown.count("Connection error") >= 3 and "Group connection established" not in shown and
      len(names(reqs, "CORE_GRPDAEMON_GETINFO")) == 1 and
      (read_cache(app, 9) or {}).get("GRPDAEMON_PORT") == str(dead),
      "failures: exit %d, %s, %s, %s" % (rc, out, shown, reqs))

# An empty list: Next and the list off, the link shown, no local file; Next (enabled by the
# test) with no row asks to choose and sends nothing.
app = machine(601)
empty = os.path.join(sc.root, "empty.list")
open(empty, "wb").write(b"Ll")  # an empty record list
sc.must("reply", "CORE_GROUP_LIST", "i4:0", "l:@" + empty, "s:none", "USER=" + CAROL)
rc, out, shown, reqs = road(app, [
    LISTED, "state:%s_next" % GROUP, "state:%s_pvl_group" % GROUP, "state:%s_pl_link" % GROUP,
    "call:%s_next:enable:true" % GROUP, NEXT,
    "waitfor:status:Please select a group in the list", "waitfor:answered"],
    email=CAROL, stdin="carolpw\n")
check(rc == 0 and "STATE\t%s_next\tdisabled\tvisible" % GROUP in out and
      "STATE\t%s_pvl_group\tdisabled\tvisible" % GROUP in out and
      "STATE\t%s_pl_link\tenabled\tvisible" % GROUP in out and not names(reqs, "HOST_NOP") and
      not os.path.exists(security(app, "groupid")),
      "empty list: exit %d, %s, %s" % (rc, out, reqs))

# A later refresh that brings groups enables both; the link stays.
sc.must("group", "add", 11, "NAME=Club", "MEMBERS=601")
sc.must("reply", "CORE_GROUP_LIST", "i4:0", "l:@" + empty, "s:none", "USER=" + CAROL)
rc, out, shown, reqs = road(app, [
    LISTED, "click:%s_refresh" % GROUP, "waitfor:enabled:%s_next:10" % GROUP,
    "state:%s_pvl_group" % GROUP, "state:%s_pl_link" % GROUP],
    email=CAROL, stdin="carolpw\n")
check(rc == 0 and "STATE\t%s_pvl_group\tenabled\tvisible" % GROUP in out and
      "STATE\t%s_pl_link\tenabled\tvisible" % GROUP in out and
      len(names(reqs, "CORE_GROUP_LIST")) == 2 and "Club" in open(security(app, "groupid")).read(),
      "refresh: exit %d, %s, %s" % (rc, out, reqs))

# Replies the page refuses to read: a success with a text, a refusal with a list; a refusal's
# text is shown. (Without a local list the login leads to the group page again.)
if os.path.exists(security(app, "groupid")):
    os.remove(security(app, "groupid"))
for values, shown_text in ((["i4:0", "s:text"], None), (["i4:5", "l:@" + empty, "s:odd"], None),
                           (["i4:5", "s:refused here"], "refused here")):
    sc.must("reply", "CORE_GROUP_LIST", *values, "USER=" + CAROL)
    # A refused list shows nothing: the list's reply is awaited.
    steps = ["waitfor:status:%s:20" % shown_text] if shown_text else ["waitfor:answered"]
    rc, out, shown, reqs = road(app, [*steps, "state:%s_next" % GROUP], email=CAROL,
                                stdin="carolpw\n")
    check(rc == 0 and "Group list available" not in shown and
          "STATE\t%s_next\tdisabled\tvisible" % GROUP in out,
          "reply %s: %s, %s" % (values, out, shown))

sys.exit(verdict())
