"""`gui_probe page shareviewer_viewermain_viewer` against the group daemon of a stand-in scene:
the viewer lists the 45 files of a friend's album, then asks for one of them with the browser's
"download" link; what it sent is read with `standin admin requests` and `album show`."""

import os
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene  # noqa: E402
from instdrive import write_list  # noqa: E402
import instdrive  # noqa: E402
import pages  # noqa: E402

GD = 3007
PAGE = pages.album_viewer
# Not subscribed: the viewer lists the files and says how to receive them.
OK = "The album's files are listed: subscribe to it to receive them"
sc = Scene()
gd_port = sc.start("group", GD)
app = sc.work_group(users=[("ann@example.org", 4242, "secret"), ("bob@example.org", 4343, "pw")],
                    hosts=[(501, "ann@example.org"), (502, "bob@example.org")],
                    group_users=[4242, 4343], install=501)
album = sc.must("album", "add", 9, 4343, "NAME=Summer", "AGROUP=1")[0]
pack = sc.must("album", "pack", album, "/photos/Holidays", "HOST=502")[0]
names = ["p%02d.jpg" % i for i in range(45)]
# The files in one admin process: one each would cost a program start apiece.
sc.batch([("album", "file", album, pack, "NAME=" + name,
           "DIR=" + ("/photos/Holidays/2008/Beach" if i < 20 else "/photos/Holidays/2009"),
           "SIZE=%d" % (10 + i)) for i, name in enumerate(names)])
row = os.path.join(app, "a.list")
write_list(row, [{"ALBUM_ID": album, "ALBUM_NAME": "Summer", "SIZE": "1 KB", "FILES": "45",
                  "ALBUM_CREATE_DATE": "1230000000", "LOGIN": "bob@example.org",
                  "GROUPNAME": "Work", "ALBUM_NBFILES": "45"}])


# The viewer runs as the desktop user beside the root service's layout where users can be
# switched.
USER = instdrive.desktop_user(app)


def page(*steps):
    rc, out = instdrive.ann_page(sc.root, app, PAGE, gd_port, GD, 2, *steps, user=USER)
    return rc, out, instdrive.page.stderr

rc, out, err = page("album:" + row, "waitfor:status:" + OK + ":60", "rows:~pgb_browser",
                    "select:~pgb_browser_pvi_gb:0",
                    "lck:~pgb_browser:download",
                    "waitfor:status:You have correctly modified the album:30", "quit")
cells = sorted(l[3] for l in out if l[0] == "CELL" and l[2] == "0")
check(rc == 0 and cells == sorted(names), "the 45 files listed: %d %s %s" % (rc, cells, err))
reqs = ["\t".join(r) for r in sc.requests("ALBUM_LIST_FILES")]
check(any("u4:9\tu4:%s\ti4:20" % album in r for r in reqs), "ALBUM_LIST_FILES: %s" % reqs)
rcv = ["\t".join(r) for r in sc.requests("ALBUM_RCV_FILES")]
check(len(rcv) == 1 and "HOSTID=501" in rcv[0] and "ALBUMID=" + album in rcv[0],
      "ALBUM_RCV_FILES: %s" % rcv)
shown = sc.must("album", "show", album)
check(any(l.startswith("RCV\t501\t") for l in shown), "the send order: %s" % shown)
sys.exit(verdict())
