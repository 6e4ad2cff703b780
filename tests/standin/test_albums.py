"""The group daemon's album service for users logged in without a certificate: file types and
their extensions, the album list of a group (own albums and collaborative ones), activation,
removal and subscribers, each with its login and membership checks; the `standin admin`
commands that set the scene (group users, filetype, album add/set/subscriber/show, user set
with profile fields)."""

import os
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene, props  # noqa: E402

sc = Scene()
GD = 3007
port = sc.start("group", GD)

sc.work_group(users=[(email, uid, "pw-%d" % uid) for email, uid in
                     (("ann@example.org", 4242), ("bob@example.org", 4243),
                      ("cid@example.org", 4244))],
              hosts=[(501, "ann@example.org")], group_users=[4242, 4243])
sc.must("group", "add", 7, "NAME=Family", "MEMBERS=501")
ANN, BOB, CID = "ann@example.org:pw-4242", "bob@example.org:pw-4243", "cid@example.org:pw-4244"


def ucall(login, name, *args):
    """One transaction as a user (no certificate); the answer rows."""
    a = sc.call_args(port, "serv_transmaster", name, 501, GD, *args)
    a[a.index("--hostid"):a.index("--hostid") + 2] = ["--no-cert", "--login", login]
    r = subprocess.run(a, capture_output=True, text=True, timeout=90)
    return [line.split("\t") for line in r.stdout.splitlines()]


def elements(rows):
    """The elements of a one-row (i4:0, l:..., s:ok) answer, or None for another shape."""
    if len(rows) != 1 or len(rows[0]) != 3 or rows[0][0] != "i4:0" or rows[0][2] != "s:ok":
        return None
    return props(rows[0][1])[1]


INVALID = [["i4:5", "s:Invalid user"]]

# ---- file types ------------------------------------------------------------------------------
types = elements(ucall(ANN, "FILETYPE_LIST_ALL"))
check(types == [{"TYPENAME": "Audio", "POWER": "0", "FILETYPEID": "1"},
                {"TYPENAME": "Video", "POWER": "1", "FILETYPEID": "2"},
                {"TYPENAME": "Photo", "POWER": "2", "FILETYPEID": "3"}],
      "the default file types: %s" % types)
rows = ucall(ANN, "EXTTYPE_PER_CATEGORYID", "u1:4")
exts = rows[0][1] if rows and len(rows[0]) == 3 else ""
check(elements(rows) is not None and "FILETYPEID=3" in exts and
      all("EXT=%s" % e in exts for e in ("jpg", "jpeg", "png", "mp3", "avi")),
      "the extensions per type: %s" % rows)
check(sc.requests("EXTTYPE_PER_CATEGORYID")[-1][3:] == ["u1:4"], "requests prints u1:")
sc.must("filetype", "add", 4, "Text", 3, "txt", "md")
types = elements(ucall(BOB, "FILETYPE_LIST_ALL"))
check(types and types[-1] == {"TYPENAME": "Text", "POWER": "3", "FILETYPEID": "4"},
      "filetype add: %s" % types)
for args, want in ((("filetype", "add", 5, "X", 40, "x"), 2), (("filetype", "add", 5, "X"), 2),
                   (("group", "users", 8, 4242), 1), (("group", "users", 9, 999), 1),
                   (("album", "add", 9, 4242), 2), (("album", "add", 9, 4242, "COMMENT=x"), 1),
                   (("album", "add", 9, 4242, "NAME=x", "SIZE=big"), 1),
                   (("album", "add", 9, 4242, "NAME=x", "PHOTO=@/nonexistent"), 1),
                   (("album", "show", 999), 1)):
    rc, _, _ = sc.admin(*args)
    check(rc == want, "admin %s: exit %d, want %d" % (" ".join(map(str, args)), rc, want))
check(sc.call(port, "serv_transmaster", "FILETYPE_LIST_ALL", 501, GD) ==
      [["i4:5", "s:A user's login is needed"]], "a host gets no user transaction")

# ---- albums ----------------------------------------------------------------------------------
photo = os.path.join(sc.root, "face.bin")
with open(photo, "wb") as f:
    f.write(b"\x01\xab\xff")
own = sc.must("album", "add", 9, 4242, "NAME=Été", "NBFILES=12", "SIZE=3000", "CREATE=1200000000",
              "UPDATE=1200000100", "COMMENT=Summer", "PHOTO=@" + photo)[0]
shared = sc.must("album", "add", 9, 4243, "NAME=Bob's", "AGROUP=1")[0]
private = sc.must("album", "add", 9, 4243, "NAME=Private")[0]
other = sc.must("album", "add", 7, 4242, "NAME=Elsewhere")[0]
sc.must("album", "set", shared, "ACTIVE=3")
albums = elements(ucall(ANN, "ALBUM_LIST", "u4:9", "u4:4242"))
check([a.get("ALBUM_ID") for a in albums or []] == [own, shared],
      "ALBUM_LIST: the user's albums and the group's collaborative ones: %s" % albums)
check(albums and albums[0] == {
    "ALBUM_ID": own, "ALBUM_NAME": "Été", "ALBUM_NBFILES": "12", "ALBUM_SIZE": "3000",
    "ALBUM_ACTIVE": "1", "ALBUM_AUTOSYNC": "0", "ALBUM_AGROUP": "0", "ALBUM_USERID": "4242",
    "ALBUM_CREATE_DATE": "1200000000", "ALBUM_UPDATE_DATE": "1200000100",
    "ALBUM_COMMENT": "Summer", "PHOTO": "01abff"}, "the album's properties: %s" % albums[:1])
check(albums and "PHOTO" not in albums[1] and albums[1]["ALBUM_ACTIVE"] == "3",
      "no PHOTO when unset; album set: %s" % albums[1:])
check([a["ALBUM_ID"] for a in elements(ucall(BOB, "ALBUM_LIST", "u4:9", "u4:4243"))] ==
      [shared, private], "bob's own albums")
for login, args in ((ANN, ("u4:9", "u4:4243")), (CID, ("u4:9", "u4:4244")),
                    (ANN, ("u4:7", "u4:4242"))):
    check(ucall(login, "ALBUM_LIST", *args) == INVALID,
          "ALBUM_LIST %s as %s: another user's id or a group the user is not in" %
          (args, login.split(":")[0]))
check(ucall(ANN, "ALBUM_LIST", "u4:9") == [["i4:5", "s:ALBUM_LIST takes a group and a user"]],
      "a missing argument")

# ---- activation ------------------------------------------------------------------------------
rows = ucall(ANN, "ALBUM_MODIFY", "u4:9", "u4:" + own, "u4:4242", "l:ALBUM_ACTIVE=0,NOTIFY_GROUP=1")
check(rows == [["i4:0", "s:ok"]], "ALBUM_MODIFY activation: %s" % rows)
show = dict(line.split("=", 1) for line in sc.must("album", "show", own) if "=" in line)
check(show.get("ALBUM_ACTIVE") == "0" and show.get("NOTIFICATIONS") == "1",
      "activation stored, the group notified: %s" % show)
ucall(ANN, "ALBUM_MODIFY", "u4:9", "u4:" + own, "u4:4242", "l:ALBUM_ACTIVE=1,NOTIFY_GROUP=0")
show = dict(line.split("=", 1) for line in sc.must("album", "show", own) if "=" in line)
check(show.get("ALBUM_ACTIVE") == "1" and show.get("NOTIFICATIONS") == "1",
      "NOTIFY_GROUP 0 notifies nobody: %s" % show)
for login, args, want in (
        (ANN, ("u4:9", "u4:" + shared, "u4:4242", "l:ALBUM_ACTIVE=0"), "Not the owner"),
        (ANN, ("u4:9", "u4:" + own, "u4:4243", "l:ALBUM_ACTIVE=0"), "Invalid user"),
        (ANN, ("u4:9", "u4:" + other, "u4:4242", "l:ALBUM_ACTIVE=0"), "Unknown album"),
        # A list with packs is the full form: removing a pack the album does not hold.
        (ANN, ("u4:9", "u4:" + own, "u4:4242", "l:ALBUM_ACTIVE=0;ALBUMPACK_ID=1,REMOVE=1"),
         "Unknown album pack")):
    rows = ucall(login, "ALBUM_MODIFY", *args)
    check(rows == [["i4:5", "s:" + want]], "ALBUM_MODIFY %s: %s" % (args, rows))

# ---- subscribers -----------------------------------------------------------------------------
sc.must("user", "set", "bob@example.org", "PSEUDO=Bobby", "FIRSTNAME=Bob", "LASTNAME=Brown",
        "PHOTO=@" + photo)
sc.must("user", "set", "4244", "LOGIN=cidy")
sc.must("album", "subscriber", own, 4243, "SDATE=1200000000", "HOST=501")
sc.must("album", "subscriber", own, 4244, "SDATE=1200000500")
subs = elements(ucall(ANN, "ALBUM_LIST_OF_SUBSCRIBERS", "u4:9", "u4:" + own))
check(subs == [{"PSEUDO": "Bobby", "FIRSTNAME": "Bob", "LASTNAME": "Brown",
                "ALBUMMGT_SDATE": "1200000000", "PHOTO": "01abff"},
               {"PSEUDO": "cidy", "FIRSTNAME": "", "LASTNAME": "",
                "ALBUMMGT_SDATE": "1200000500"}], "the subscribers: %s" % subs)
check(ucall(CID, "ALBUM_LIST_OF_SUBSCRIBERS", "u4:9", "u4:" + own) == INVALID,
      "subscribers: not a member of the group")
check(any(line.startswith("SUBSCRIBER\t4243\t1200000000\t501\t") for line in
          sc.must("album", "show", own)), "album show lists the subscribers")

# ---- removal ---------------------------------------------------------------------------------
check(ucall(ANN, "ALBUM_REMOVE", "u4:9", "u4:" + shared) == [["i4:5", "s:Not the owner"]],
      "a friend's collaborative album is not removed")
check(ucall(ANN, "ALBUM_REMOVE", "u4:9", "u4:" + own) == [["i4:0", "s:ok"]], "ALBUM_REMOVE")
check(sc.admin("album", "show", own)[0] == 1, "the removed album is gone")
check([a["ALBUM_ID"] for a in elements(ucall(ANN, "ALBUM_LIST", "u4:9", "u4:4242"))] == [shared],
      "the list after the removal")

# ---- scripted answers on the album transactions ----------------------------------------------
sc.must("fail", "ALBUM_REMOVE", 5, "AFTER=1")
check(ucall(BOB, "ALBUM_REMOVE", "u4:9", "u4:999") == [["i4:5", "s:Unknown album"]],
      "fail AFTER=1 lets the first request through")
check(ucall(BOB, "ALBUM_REMOVE", "u4:9", "u4:" + private) == [["i4:5", "s:Injected failure"]],
      "then fails the next")
check(sc.admin("album", "show", private)[0] == 0, "the refused removal removed nothing")
sc.must("reply", "ALBUM_LIST", "i4:0", "u4:1", "u4:2", "s:four")
check(ucall(ANN, "ALBUM_LIST", "u4:9", "u4:4242") == [["i4:0", "u4:1", "u4:2", "s:four"]],
      "reply shapes an album answer")
sys.exit(verdict())
