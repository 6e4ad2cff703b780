"""Album rights and notices on the group daemon: `standin admin album rights` and the RIGHTS /
NOTIFIED lines of `album show`; GROUP_USER_LIST, ALBUM_GET_RIGHTS, ALBUM_MODIFY_RIGHTS,
ALBUM_LIST_USERS and ALBUM_NOTIFY with their owner and membership checks."""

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
              hosts=[(501, "ann@example.org")], group_users=[11, 12, 13])
sc.must("user", "set", "bob@example.org", "PSEUDO=Bob")
sc.must("user", "set", "13", "LOGIN=carol")
ANN, BOB, DAN = "ann@example.org:pw-11", "bob@example.org:pw-12", "dan@example.org:pw-14"
album = sc.must("album", "add", 9, 11, "NAME=Trip")[0]
other = sc.must("album", "add", 9, 12, "NAME=Bob's")[0]


def ucall(login, name, *args):
    a = sc.call_args(port, "serv_transmaster", name, 501, GD, *args)
    a[a.index("--hostid"):a.index("--hostid") + 2] = ["--no-cert", "--login", login]
    r = subprocess.run(a, capture_output=True, text=True, timeout=90)
    return [line.split("\t") for line in r.stdout.splitlines()]


def elements(rows):
    if len(rows) != 1 or len(rows[0]) != 3 or rows[0][0] != "i4:0" or rows[0][2] != "s:ok":
        return None
    return props(rows[0][1])[1]


def shown(kind, aid=album):
    return [line.split("\t")[1:] for line in sc.must("album", "show", aid)
            if line.startswith(kind + "\t")]


# ---- admin -----------------------------------------------------------------------------------
sc.must("album", "rights", album, 0, 1, 2, 2)
sc.must("album", "rights", album, 13, 1, 1, 2)
sc.must("album", "rights", album, 13, 1, 1, 1)
check(shown("RIGHTS") == [["0", "1", "2", "2"], ["13", "1", "1", "1"]],
      "album rights stores one record per user, the last one wins: %s" % shown("RIGHTS"))
for args, want in (((album, 12, 1, 1), 2), ((album, 12, 1, 1, 0), 2), ((album, 12, 1, 3, 1), 2),
                   ((999, 12, 1, 1, 1), 1), ((album, 99, 1, 1, 1), 1), (("x", 12, 1, 1, 1), 2)):
    rc, _, _ = sc.admin("album", "rights", *args)
    check(rc == want, "album rights %s: exit %d, want %d" % (args, rc, want))

# ---- member list and rights ------------------------------------------------------------------
check(elements(ucall(BOB, "GROUP_USER_LIST", "u4:9")) ==
      [{"USERID": "11", "PSEUDO": ""}, {"USERID": "12", "PSEUDO": "Bob"},
       {"USERID": "13", "PSEUDO": "carol"}], "GROUP_USER_LIST: every member, pseudo or login")
check(ucall(DAN, "GROUP_USER_LIST", "u4:9") == [["i4:5", "s:Invalid user"]],
      "GROUP_USER_LIST: members only")
got = elements(ucall(ANN, "ALBUM_GET_RIGHTS", "u4:9", "u4:" + album))
check(got and [{k: v for k, v in r.items() if k != "ALBUMRS_ID"} for r in got] == [
    {"ALBUMRS_USERID": "0", "ALBUMRS_ALBUMID": album, "ALBUMRS_VISIBLE": "1",
     "ALBUMRS_READABLE": "2", "ALBUMRS_WRITABLE": "2"},
    {"ALBUMRS_USERID": "13", "ALBUMRS_ALBUMID": album, "ALBUMRS_VISIBLE": "1",
     "ALBUMRS_READABLE": "1", "ALBUMRS_WRITABLE": "1", "LOGIN": "carol"}] and
      all(r.get("ALBUMRS_ID") for r in got), "ALBUM_GET_RIGHTS: %s" % got)
default_id, carol_id = got[0]["ALBUMRS_ID"], got[1]["ALBUMRS_ID"]
for login, args, want in ((BOB, ("u4:9", "u4:" + album), "Not the owner"),
                          (ANN, ("u4:9", "u4:" + other), "Not the owner"),
                          (ANN, ("u4:9", "u4:999"), "Unknown album"),
                          (DAN, ("u4:9", "u4:" + album), "Invalid user")):
    check(ucall(login, "ALBUM_GET_RIGHTS", *args) == [["i4:5", "s:" + want]],
          "ALBUM_GET_RIGHTS %s as %s: %s" % (args, login, want))

members = elements(ucall(ANN, "ALBUM_LIST_USERS", "u4:9", "u4:" + album))
check([(m["USERID"], m.get("ALLOWED")) for m in members or []] ==
      [("11", None), ("12", None), ("13", "1")],
      "ALBUM_LIST_USERS: ALLOWED from the member's record, else the default one: %s" % members)

# ---- modification ----------------------------------------------------------------------------
M = "l:;ALBUMRS_ID=%s,ALBUMRS_USERID=0,ALBUMRS_VISIBLE=1,ALBUMRS_READABLE=1,ALBUMRS_WRITABLE=2," \
    "LOGIN=Group,CPNT_TYPE=GROUP,GUI_ID=4" \
    ";ALBUMRS_ID=%s,ALBUMRS_USERID=13,REMOVE=1" \
    ";ALBUMRS_USERID=12,ALBUMRS_ALBUMID=%s,ALBUMRS_VISIBLE=1,ALBUMRS_READABLE=1,LOGIN=Bob" \
    ";ALBUMRS_USERID=14,ALBUMRS_ALBUMID=%s,ALBUMRS_VISIBLE=1,ALBUMRS_READABLE=1,REMOVE=1"
rows = ucall(ANN, "ALBUM_MODIFY_RIGHTS", "u4:9", "u4:" + album,
             M % (default_id, carol_id, album, album))
check(rows == [["i4:0", "u4:3", "s:ok"]], "ALBUM_MODIFY_RIGHTS: %s" % rows)
check(shown("RIGHTS") == [["0", "1", "1", "2"], ["12", "1", "1", "2"]],
      "updated, removed, created (a missing right is not granted): %s" % shown("RIGHTS"))
members = elements(ucall(BOB, "ALBUM_LIST_USERS", "u4:9", "u4:" + album))
check([m.get("ALLOWED") for m in members or []] == ["1", "1", "1"],
      "the default record now opens the album to Carol")
for login, lst, want in (
        (ANN, "l:;ALBUMRS_USERID=14,ALBUMRS_ALBUMID=%s,ALBUMRS_VISIBLE=1" % album,
         "Not a member of the group: 14"),
        (ANN, "l:;ALBUMRS_USERID=12,ALBUMRS_ALBUMID=%s" % other,
         "A new rights record needs ALBUMRS_ALBUMID of this album"),
        (ANN, "l:;ALBUMRS_ID=%s,ALBUMRS_VISIBLE=0" % default_id, "ALBUMRS_VISIBLE takes 1 or 2"),
        (ANN, "l:;ALBUMRS_ID=99999,ALBUMRS_VISIBLE=1", "Unknown rights record 99999"),
        (BOB, "l:;ALBUMRS_ID=%s,ALBUMRS_VISIBLE=2" % default_id, "Not the owner")):
    # The first record is good: a refusal stores none of them.
    good = ";ALBUMRS_ID=%s,ALBUMRS_USERID=0,ALBUMRS_VISIBLE=2" % default_id
    rows = ucall(login, "ALBUM_MODIFY_RIGHTS", "u4:9", "u4:" + album, "l:" + good + lst[2:])
    check(rows == [["i4:5", "s:" + want]], "ALBUM_MODIFY_RIGHTS refused: %s" % rows)
check(shown("RIGHTS") == [["0", "1", "1", "2"], ["12", "1", "1", "2"]],
      "refused modifications changed nothing: %s" % shown("RIGHTS"))

# ---- notification ----------------------------------------------------------------------------
sc.must("album", "rights", album, 13, 1, 2, 2)
check(ucall(ANN, "ALBUM_NOTIFY", "u4:" + album, "l:TYPE_EMAIL=1,NOTIFY_GROUP=1") ==
      [["i4:0", "s:ok"]], "ALBUM_NOTIFY to the group")
rows = ucall(ANN, "ALBUM_NOTIFY", "u4:" + album,
             "l:TYPE_MESSAGE=1,MESSAGE_CONTENT=Look\tat\nit;NOTIFY_USERID=12")
check(rows == [["i4:0", "s:ok"]], "ALBUM_NOTIFY to Bob: %s" % rows)
for login, args, want in (
        (ANN, ("u4:" + album, "l:;NOTIFY_USERID=13"), "Not an allowed member: 13"),
        (ANN, ("u4:" + album, "l:;NOTIFY_USERID=14"), "Not an allowed member: 14"),
        (ANN, ("u4:" + album, "l:;NOTIFY_USERID="), "Every element needs NOTIFY_USERID"),
        (BOB, ("u4:" + album, "l:NOTIFY_GROUP=1"), "Not the owner"),
        (ANN, ("u4:999", "l:NOTIFY_GROUP=1"), "Unknown album")):
    check(ucall(login, "ALBUM_NOTIFY", *args) == [["i4:5", "s:" + want]],
          "ALBUM_NOTIFY %s: %s" % (args, want))
check(ucall(ANN, "ALBUM_NOTIFY", "u4:" + album, "l:") == [["i4:0", "s:ok"]],
      "no channel, no recipient: accepted, nothing recorded")
check(shown("NOTIFIED") == [["group", "1", "0", ""], ["12", "0", "1", "Look\\tat\\nit"]],
      "album show NOTIFIED: %s" % shown("NOTIFIED"))
sys.exit(verdict())
