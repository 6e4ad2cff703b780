"""The friends' albums service of the group daemon: ALBUM_LIST_PER_USER version 2 (members, the
albums each may show the user, the user's own collaborative albums, his subscriptions),
ALBUM_SUBSCRIBE, ALBUM_UNSUBSCRIBE and ALBUM_MODIFY_SUBSCRIPTION with their checks, and the scene's
`album subscriber ... AGROUP= PATH= TODOWNLOAD=`, `user set PRIVACY=` and SUBSCRIPTION lines."""

import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene, props  # noqa: E402

sc = Scene()
GD = 3007
port = sc.start("group", GD)
sc.work_group(users=[(email, uid, "pw-%d" % uid) for email, uid in
                     (("ann@example.org", 11), ("bob@example.org", 12), ("cid@example.org", 13),
                      ("dan@example.org", 14))],
              hosts=[(501, "ann@example.org"), (502, "bob@example.org")],
              group_users=[11, 12, 13])
sc.must("user", "set", "11", "LOGIN=ann")
sc.must("user", "set", "12", "LOGIN=bob", "PSEUDO=Bobby", "FIRSTNAME=Bob", "LASTNAME=Stone")
sc.must("user", "set", "13", "LOGIN=cid", "PRIVACY=1")
sc.must("group", "add", 10, "NAME=Solo", "MEMBERS=501", "DEFAULT=501")
sc.must("group", "users", 10, 11)
ANN, BOB = "ann@example.org:pw-11", "bob@example.org:pw-12"
trip = sc.must("album", "add", 9, 12, "NAME=Trip", "NBFILES=10", "SIZE=2048", "COMMENT=a <b>")[0]
hidden = sc.must("album", "add", 9, 12, "NAME=Hidden", "NBFILES=1")[0]
closed = sc.must("album", "add", 9, 12, "NAME=Closed", "NBFILES=1")[0]
team = sc.must("album", "add", 9, 11, "NAME=Team", "AGROUP=1")[0]
sc.must("album", "add", 9, 11, "NAME=Mine")
sc.must("album", "rights", hidden, 11, 2, 2, 2)
sc.must("album", "rights", closed, 11, 1, 2, 2)


def ucall(login, name, *args, version="1"):
    a = sc.call_args(port, "serv_transmaster", name, 501, GD, *args)
    a[a.index(name) + 1] = version
    a[a.index("--hostid"):a.index("--hostid") + 2] = ["--no-cert", "--login", login]
    r = subprocess.run(a, capture_output=True, text=True, timeout=90)
    return [line.split("\t") for line in r.stdout.splitlines()]


def listing(*args, login=ANN):
    rows = ucall(login, "ALBUM_LIST_PER_USER", *args, version="2")
    if len(rows) != 1 or len(rows[0]) != 3 or rows[0][0] != "i4:0":
        return rows
    return props(rows[0][1])[1]


def refused(rows, text):
    return rows == [["i4:5", "s:" + text]]


def sub_list(**settings):
    return "l:" + ",".join("ALBUMMGT_%s=%s" % kv for kv in settings.items())


# ---- the listing ------------------------------------------------------------------------------
rows = listing("u4:11", "u4:9")
check(isinstance(rows[0], dict), "the group's listing: %s" % rows)
by = {}
for r in rows if isinstance(rows[0], dict) else []:
    by.setdefault(r["USERID"], []).append(r)
check(sorted(by) == ["11", "12", "13"], "every member, the user too: %s" % sorted(by))
bob = by.get("12", [])
check([r.get("ALBUM_NAME") for r in bob] == ["Trip", "Closed"],
      "bob's albums that ann may see, not the hidden one: %s" % bob)
if bob:
    b = bob[0]
    check((b["LOGIN"], b["PSEUDO"], b["FIRSTNAME"], b["EMAIL"]) ==
          ("bob", "Bobby", "Bob", "bob@example.org"), "member fields on album rows: %s" % b)
    check((b["ALBUM_ID"], b["ALBUM_USERID"], b["ALBUM_NBFILES"], b["ALBUM_SIZE"],
           b["ALBUM_COMMENT"], b["ALBUMRS_READABLE"]) == (trip, "12", "10", "2048", "a <b>", "1"),
          "album fields: %s" % b)
    check("ALBUMMGT_ID" not in b, "no subscription yet")
    check(bob[1]["ALBUMRS_READABLE"] == "2", "Closed is not readable: %s" % bob[1])
cid = by.get("13", [])
check(len(cid) == 1 and "ALBUM_NAME" not in cid[0] and cid[0].get("USER_PRIVACY") == "1" and
      cid[0]["LOGIN"] == "cid", "cid: one member row with his privacy: %s" % cid)
own = by.get("11", [])
check([r.get("ALBUM_NAME") for r in own] == ["Team"], "ann's own collaborative albums: %s" % own)
check(listing("u4:11", "u4:10") == [], "alone in a group: no row")
one = listing("u4:11", "u4:9", "u4:12")
check(isinstance(one[0], dict) and {r["USERID"] for r in one} == {"12"}, "one member: %s" % one)
for args, text in ((("u4:12", "u4:9"), "Invalid user"), (("u4:11", "u4:77"), "Invalid user"),
                   (("u4:11", "u4:9", "u4:14"), "Unknown member")):
    check(refused(listing(*args), text), "ALBUM_LIST_PER_USER %s refused: %s" % (args, text))

# ---- subscribing ------------------------------------------------------------------------------
ok = ucall(ANN, "ALBUM_SUBSCRIBE", "u4:9",
           sub_list(ALBUMID=trip, PATHNAME="/data/pics", ACTIVE=1, AUTOSYNC=2, HOSTID=501))
check(len(ok) == 1 and ok[0][0] == "i4:0" and ok[0][1].startswith("u4:") and ok[0][2] == "s:ok",
      "subscribed: (0, u4 id, s): %s" % ok)
sid = ok[0][1][3:] if ok and len(ok[0]) == 3 else "0"
for args, text in (
        ((sub_list(ALBUMID=trip, ACTIVE=1, AUTOSYNC=1, HOSTID=501),), "Already subscribed"),
        ((sub_list(ALBUMID=hidden, ACTIVE=1, AUTOSYNC=1, HOSTID=502),), "Not one of the user's hosts"),
        ((sub_list(ALBUMID=closed, ACTIVE=1, AUTOSYNC=1, HOSTID=501),), "Album not readable"),
        ((sub_list(ALBUMID=closed, ACTIVE=0, AUTOSYNC=1, HOSTID=501),), "Settings take 1 or 2"),
        ((sub_list(ALBUMID=team, ACTIVE=1, AUTOSYNC=1, HOSTID=501),), "Own album"),
        ((sub_list(ALBUMID=999, ACTIVE=1, AUTOSYNC=1, HOSTID=501),), "Unknown album")):
    rows = ucall(ANN, "ALBUM_SUBSCRIBE", "u4:9", *args)
    check(refused(rows, text), "ALBUM_SUBSCRIBE %s: %s" % (args, rows))
b = [r for r in listing("u4:11", "u4:9", "u4:12") if r.get("ALBUM_NAME") == "Trip"]
check(b and (b[0]["ALBUMMGT_ID"], b[0]["ALBUMMGT_ALBUMID"], b[0]["ALBUMMGT_HOSTID"],
             b[0]["ALBUMMGT_ACTIVE"], b[0]["ALBUMMGT_AUTOSYNC"], b[0]["ALBUMMGT_PATHNAME"],
             b[0]["ALBUMMGT_AGROUP"], b[0]["NB_FILE_TO_DOWNLOAD"]) ==
      (sid, trip, "501", "1", "2", "/data/pics", "2", "10"), "the subscription listed: %s" % b)

# ---- changing, ending -------------------------------------------------------------------------
check(refused(ucall(BOB, "ALBUM_MODIFY_SUBSCRIPTION", "u4:9", "u4:" + sid, sub_list(ACTIVE=2)),
              "No such subscription"), "another user's subscription is not his to change")
rows = ucall(ANN, "ALBUM_MODIFY_SUBSCRIPTION", "u4:9", "u4:" + sid,
             sub_list(HOSTID=501, ALBUMID=trip, PATHNAME="../elsewhere", ACTIVE=2, AUTOSYNC=1))
check(rows == [["i4:0", "s:ok"]], "changed: %s" % rows)
subs = [line.split("\t")[1:] for line in sc.must("album", "show", trip) if line.startswith("SUBSCRIPTION\t")]
check(subs == [["11", sid, "2", "../elsewhere", "10"]], "the folder stored as sent: %s" % subs)
check(refused(ucall(ANN, "ALBUM_UNSUBSCRIBE", "u4:9", "u4:" + trip, "u4:502"), "No such subscription"),
      "ending needs the subscription's host")
check(ucall(ANN, "ALBUM_UNSUBSCRIBE", "u4:9", "u4:" + trip, "u4:501") == [["i4:0", "s:ok"]], "ended")
b = [r for r in listing("u4:11", "u4:9", "u4:12") if r.get("ALBUM_NAME") == "Trip"]
check(b and "ALBUMMGT_ID" not in b[0], "no subscription once ended: %s" % b)

# ---- the scene --------------------------------------------------------------------------------
sc.must("album", "subscriber", trip, 11, "HOST=501", "AGROUP=1", "PATH=/x", "TODOWNLOAD=3")
subs = [line.split("\t")[1:] for line in sc.must("album", "show", trip) if line.startswith("SUBSCRIPTION\t")]
check(len(subs) == 1 and subs[0][2:] == ["1", "/x", "3"], "album subscriber settings: %s" % subs)
for bad in ("AGROUP=0", "TODOWNLOAD=x", "COLOUR=red"):
    rc, _, _ = sc.admin("album", "subscriber", trip, 11, bad)
    check(rc == 1, "album subscriber %s refused: %d" % (bad, rc))
rc, _, _ = sc.admin("user", "set", "12", "PRIVACY=3")
check(rc == 1, "PRIVACY takes 1 or 2")
sys.exit(verdict())
