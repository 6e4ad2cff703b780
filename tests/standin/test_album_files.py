"""The files of an album on the group daemon: `standin admin album file`, ALBUM_LIST_FILES in
rows of the asked size with the last one flagged, its batch-size and readability checks, and
ALBUM_RCV_FILES with its file, album and host checks, recorded as the RCV lines of
`album show`."""

import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene, props  # noqa: E402

sc = Scene()
GD = 3007
port = sc.start("group", GD)
sc.work_group(users=[(email, uid, "pw-%d" % uid) for email, uid in
                     (("ann@example.org", 11), ("bob@example.org", 12), ("cid@example.org", 13))],
              hosts=[(501, "ann@example.org"), (502, "bob@example.org")],
              group_users=[11, 12, 13])
ANN, CID = "ann@example.org:pw-11", "cid@example.org:pw-13"
album = sc.must("album", "add", 9, 12, "NAME=Trip")[0]
empty = sc.must("album", "add", 9, 12, "NAME=Nothing")[0]
closed = sc.must("album", "add", 9, 12, "NAME=Closed")[0]
pack = sc.must("album", "pack", album, "/photos/Trip", "HOST=502")[0]
closed_pack = sc.must("album", "pack", closed, "/photos/Closed", "HOST=502")[0]
ids = [sc.must("album", "file", album, pack, "NAME=f%d.jpg" % i, "DIR=/photos/Trip/day%d" % (i % 2),
               "SIZE=%d" % (100 + i))[0] for i in range(5)]
closed_file = sc.must("album", "file", closed, closed_pack, "NAME=x.jpg", "DIR=/photos/Closed",
                      "SIZE=1")[0]
sc.must("album", "rights", closed, 11, 1, 2, 2)

# `album file`: its usage and a pack of another album are refused.
for args, want in (((album, pack, "NAME=a", "DIR=/d"), 2), ((album, closed_pack, "NAME=a", "DIR=/d",
                                                          "SIZE=1"), 1),
                   ((album, pack, "NAME=a", "DIR=/d", "SIZE=-1"), 2)):
    rc, _, _ = sc.admin("album", "file", *args)
    check(rc == want, "album file %s: exit %d, want %d" % (args, rc, want))
shown = sc.must("album", "show", album)
check("ALBUM_NBFILES=5" in shown and "ALBUM_SIZE=510" in shown,
      "the album's count and size follow its files: %s" % shown)


def ucall(login, name, *args):
    a = sc.call_args(port, "serv_transmaster", name, 501, GD, *args)
    a[a.index("--hostid"):a.index("--hostid") + 2] = ["--no-cert", "--login", login]
    r = subprocess.run(a, capture_output=True, text=True, timeout=90)
    return [line.split("\t") for line in r.stdout.splitlines()]


rows = ucall(ANN, "ALBUM_LIST_FILES", "u4:9", "u4:" + album, "i4:2")
files = [props(r[1])[1] for r in rows if len(r) == 3 and r[0] == "i4:0" and r[2] == "s:ok"]
check([len(f) for f in files] == [2, 2, 1], "rows of 2, 2 and 1 files: %s" % rows)
flat = [e for f in files for e in f]
check([e.get("SHAREFILE_ID") for e in flat] == ids and
      flat[1] == {"SHAREFILE_ID": ids[1], "SHAREFILE_FILENAME": "f1.jpg", "SHAREFILE_FILESIZE": "101",
                  "SHAREFILE_DIRNAME": "/photos/Trip/day1", "ALBUMPACK_PATHNAME": "/photos/Trip"},
      "each file's properties: %s" % flat[:2])
rows = ucall(ANN, "ALBUM_LIST_FILES", "u4:9", "u4:" + empty, "i4:20")
check(len(rows) == 1 and props(rows[0][1])[1] == [], "an empty album: one empty row: %s" % rows)
for login, args, want in ((ANN, (album, "i4:0"), "Bad batch size"),
                          (ANN, (album, "i4:1001"), "Bad batch size"),
                          (ANN, (closed, "i4:20"), "Album not readable"),
                          (ANN, ("999", "i4:20"), "Album not readable")):
    got = ucall(login, "ALBUM_LIST_FILES", "u4:9", "u4:" + args[0], args[1])
    check(got == [["i4:5", "s:" + want]], "ALBUM_LIST_FILES %s: %s" % (args, got))
check(ucall(CID, "ALBUM_LIST_FILES", "u4:9", "u4:" + closed, "i4:20")[0][0] == "i4:0",
      "another member may read the album its rights leave open")


def rcv(login, aid, host, fid, group=9):
    return ucall(login, "ALBUM_RCV_FILES",
                 "l:ALBUMID=%s,HOSTID=%s,GROUPID=%s;SHAREFILE_ID=%s" % (aid, host, group, fid))


check(rcv(ANN, album, 501, ids[3]) == [["i4:0", "s:ok"]], "a file sent to ann's host")
for args, want in (((album, 502, ids[3]), "Not a host of the user"),
                   ((album, 501, closed_file), "Unknown file"),
                   ((closed, 501, closed_file), "Album not readable")):
    got = rcv(ANN, *args)
    check(got == [["i4:5", "s:" + want]], "ALBUM_RCV_FILES %s: %s" % (args, got))
orders = [l for l in sc.must("album", "show", album) if l.startswith("RCV\t")]
check(orders == ["RCV\t501\t" + ids[3]], "the one send order: %s" % orders)
sys.exit(verdict())
