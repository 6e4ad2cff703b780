"""The group daemon's ALBUM_CREATE for users logged in without a certificate: the new album is
the logged-in member's, named, inactive as asked; another user's id, a non-member, a missing name
or a managing host that is not the user's are refused and store nothing. An activation that asks
the group to be told shows as a NOTIFIED line of `album show`."""

import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene  # noqa: E402

sc = Scene()
GD = 3007
port = sc.start("group", GD)
sc.work_group(users=[(email, uid, "pw-%d" % uid) for email, uid in
                     (("ann@example.org", 4242), ("bob@example.org", 4243),
                      ("cid@example.org", 4244))],
              hosts=[(501, "ann@example.org"), (502, "bob@example.org")],
              group_users=[4242, 4243])
ANN, CID = "ann@example.org:pw-4242", "cid@example.org:pw-4244"


def ucall(login, name, *args):
    """One transaction as a user (no certificate); the answer rows."""
    a = sc.call_args(port, "serv_transmaster", name, 501, GD, *args)
    a[a.index("--hostid"):a.index("--hostid") + 2] = ["--no-cert", "--login", login]
    r = subprocess.run(a, capture_output=True, text=True, timeout=90)
    return [line.split("\t") for line in r.stdout.splitlines()]


def show(album):
    lines = sc.must("album", "show", album)
    return dict(line.split("=", 1) for line in lines if "=" in line), lines


NEW = "l:ALBUM_NAME=Summer,ALBUM_COMMENT=sea,ALBUM_ACTIVE=2,ALBUM_AUTOSYNC=2,ALBUM_AGROUP=1," \
      "ALBUMMGT_HOSTID=501,ALBUM_USERID=4242"
rows = ucall(ANN, "ALBUM_CREATE", "u4:9", NEW)
ok = len(rows) == 1 and len(rows[0]) == 3 and rows[0][0] == "i4:0" and rows[0][1].startswith("u4:") \
    and rows[0][2] == "s:ok"
check(ok, "ALBUM_CREATE answers (0, the new id, ok): %s" % rows)
album = rows[0][1][3:] if ok else "0"
fields, _ = show(album) if ok else ({}, [])
check(fields.get("ALBUM_NAME") == "Summer" and fields.get("ALBUM_COMMENT") == "sea" and
      fields.get("ALBUM_ACTIVE") == "2" and fields.get("ALBUM_AGROUP") == "1" and
      fields.get("ALBUM_USERID") == "4242" and fields.get("GROUPID") == "9",
      "the album as asked, ann's, in group 9: %s" % fields)

before = len(sc.must("requests", "ALBUM_CREATE"))
for login, args, want in (
        (ANN, ("u4:9", NEW.replace("ALBUM_USERID=4242", "ALBUM_USERID=4243")), "Invalid user"),
        (ANN, ("u4:9", NEW.replace(",ALBUM_USERID=4242", "")), "Invalid user"),
        (CID, ("u4:9", NEW.replace("ALBUM_USERID=4242", "ALBUM_USERID=4244")), "Invalid user"),
        (ANN, ("u4:9", NEW.replace("ALBUM_NAME=Summer,", "")), "An album needs a name"),
        (ANN, ("u4:9", NEW.replace("ALBUM_NAME=Summer", "ALBUM_NAME=")), "An album needs a name"),
        (ANN, ("u4:9", NEW.replace("ALBUMMGT_HOSTID=501", "ALBUMMGT_HOSTID=502")),
         "ALBUMMGT_HOSTID is not a host of yours"),
        (ANN, ("u4:9",), "ALBUM_CREATE takes a group and a list")):
    check(ucall(login, "ALBUM_CREATE", *args) == [["i4:5", "s:" + want]],
          "refused (%s): %s as %s" % (want, args, login.split(":")[0]))
albums = [l for l in sc.must("requests", "ALBUM_CREATE")]
check(len(albums) == before + 7, "every request recorded: %d" % (len(albums) - before))
rows = ucall(ANN, "ALBUM_CREATE", "u4:9", NEW)
check(rows and rows[0][1] == "u4:%d" % (int(album) + 1), "nothing was stored by the refusals: %s" % rows)

# The activation of the new album, the group told by e-mail.
rows = ucall(ANN, "ALBUM_MODIFY", "u4:9", "u4:" + album, "u4:4242", "l:ALBUM_ACTIVE=1,NOTIFY_GROUP=1")
check(rows == [["i4:0", "s:ok"]], "activation: %s" % rows)
fields, lines = show(album)
check(fields.get("ALBUM_ACTIVE") == "1" and [l for l in lines if l.startswith("NOTIFIED\t")] ==
      ["NOTIFIED\tgroup\t1\t0\t"], "active, the group told: %s" % lines)
sys.exit(verdict())
