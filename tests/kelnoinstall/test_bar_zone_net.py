"""The information zone of the albums page against the stand-in daemons: the real program on
the offscreen platform logs in on a group machine, the zone asks the group daemon for the
current group's information once, and a group picked in the selector is changed to through
the group's cached daemon address, through the address asked from the main daemon when the
cached one is dead, or not at all when the main daemon is dead too."""

import os
import sys

from kelnotest import check, held_port, verdict  # noqa: E402
from scene import Scene  # noqa: E402
import instdrive  # noqa: E402
from instdrive import LOGIN  # noqa: E402
import pages  # noqa: E402

MAIN, GD = 900, 3007
ANN = "ann@example.org"
PAGE = pages.subscription
ZONE = PAGE + "_piz_info"
USERS = ZONE + "_tlframe_pl_nbusers"
SELECTOR = ZONE + "_tlframe_pco_default"

sc = Scene()
main_port = sc.start("main", MAIN)
gd_port = sc.start("group", GD)
# Ann is a user of both groups: the friends' albums page that opens asks for their albums.
app = sc.work_group(users=[(ANN, 4242, "secret", "LOGIN=Annie"),
                           ("bob@example.org", None, "hunter2")],
                    hosts=[(501, ANN), (502, ANN), (503, "bob@example.org")], members=[501, 503],
                    group=["PRIVACY=2"], group_users=[4242],
                    before=[(7, "NAME=Family photos", "MEMBERS=501,502", "PRIVACY=1")], install=501)
sc.must("group", "users", 7, 4242)
cache7 = os.path.join(app, "security", "groupid.7")


def write_cache(port):
    with open(cache7, "w") as f:
        f.write("GRPDAEMON_HOSTNAME=127.0.0.1\nGRPDAEMON_PORT=%d\nGRPDAEMON_HOSTID=%d\n" % (port, GD))


def change(then):
    """Logs in, waits for the page and the default group's user count, picks "Family photos"
    (the selector's first entry) with the status bar watched, then runs `then`; (exit status,
    output, the status texts shown since the pick, the requests as (name, service, user, args))."""
    before = len(sc.admin("requests", "--users")[1])
    steps = ["waitpage:" + LOGIN, "type:%s_ple_login:%s" % (LOGIN, ANN),
             "typeline:%s_ple_password" % LOGIN, "click:%s_ppb_connect" % LOGIN,
             "waitpage:" + PAGE, "waittext:%s:2" % USERS, "watch:backup", "pick:%s:0" % SELECTOR,
             *then, "statuslog:backup", "quit"]
    rc, out = instdrive.run(sc.root, app, steps, stdin="secret\n")
    texts = [line.split("\t", 2)[2] for line in out if line.startswith("STATUSLOG\tbackup\t")]
    reqs = [tuple(line.split("\t", 4)[1:]) for line in sc.admin("requests", "--users")[1][before:]]
    return rc, out, texts, reqs


def getinfo(reqs):
    return [r[3] for r in reqs if r[0] == "GROUP_GETINFO" and r[1] == "serv_transmaster" and
            r[2] == ANN]


# The cached address answers: the information once for group 9, the change to group 7.
rc, out, texts, reqs = change(["waittext:%s:1" % USERS, "waittext:%s:Family photos" % SELECTOR])
check(rc == 0 and out[-1] == "DONE", "change: exit %d, %s" % (rc, out))
check(texts == ["Connecting to the group", "You have successfully changed group"],
      "change: status texts %s" % texts)
check(getinfo(reqs) == ["u4:9", "u4:7"], "change: GROUP_GETINFO sent %s" % getinfo(reqs))

# A dead cached address, a live main daemon: the newer address is asked, the change succeeds
# and the cache holds the address that answered.
write_cache(held_port())
rc, out, texts, reqs = change(["waittext:%s:1" % USERS])
check(rc == 0 and texts == ["Connecting to the group", "Connection error",
                            "Retreiving newer connection values...wait",
                            "Connecting to the group", "You have successfully changed group"],
      "dead cache: %s %s" % (rc, texts))
check([r[0] for r in reqs if r[1] == "serv_transcore"] == ["CORE_GRPDAEMON_GETINFO"],
      "dead cache: the main daemon asked once: %s" % reqs)
with open(cache7) as f:
    check("GRPDAEMON_PORT=%d" % gd_port in f.read().splitlines(), "dead cache rewritten")

# The lookup runs off the GUI thread: while the main daemon holds its answer the window's
# steps go on and its status shows the lookup; the change then ends as before.
write_cache(held_port())
sc.must("delay", "CORE_GRPDAEMON_GETINFO", "4000")
rc, out, texts, reqs = change(["waitfor:status:Retreiving newer connection values...wait:3",
                               "waittext:%s:1" % USERS])
check(rc == 0 and out[-1] == "DONE" and texts[-1:] == ["You have successfully changed group"],
      "the window goes on during the lookup: %s %s" % (rc, out[-4:]))

# A cache without the daemon's host id: nothing goes to it (credentials only to a daemon
# whose certificate is checked); the address is asked from the main daemon at once.
with open(cache7, "w") as f:
    f.write("GRPDAEMON_HOSTNAME=127.0.0.1\nGRPDAEMON_PORT=%d\n" % gd_port)
rc, out, texts, reqs = change(["waittext:%s:1" % USERS])
check(rc == 0 and texts[1:3] == ["Connection error", "Retreiving newer connection values...wait"]
      and texts[-1] == "You have successfully changed group", "no host id: %s %s" % (rc, texts))
check(getinfo(reqs) == ["u4:9", "u4:7"], "no host id: one change request: %s" % getinfo(reqs))
with open(cache7) as f:
    check("GRPDAEMON_HOSTID=%d" % GD in f.read().splitlines(), "no host id: cache rewritten")

# The main daemon dead as well: no change, the previous group stays current and shown. The
# first "Connection error" gives way to the lookup in the same handler: the one the status bar
# keeps is the lookup's failure, the end of the change.
write_cache(held_port())
sc.procs[0].kill()
sc.procs[0].wait()
rc, out, texts, reqs = change(["waitfor:status:Connection error:10", "waittext:%s:Work" % SELECTOR,
                               "waittext:%s:2" % USERS])
check(rc == 0 and out[-1] == "DONE", "dead main daemon: exit %d, %s" % (rc, out))
check(texts == ["Connecting to the group", "Connection error",
                "Retreiving newer connection values...wait", "Connection error"],
      "dead main daemon: status texts %s" % texts)
check(getinfo(reqs) == ["u4:9"], "dead main daemon: only the information asked: %s" % reqs)
sys.exit(verdict())
