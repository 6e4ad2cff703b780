"""The album pages together against the group daemon of a stand-in scene: a double click on a
friend's album in the friends' albums page opens the album content viewer, which asks for the
album's files and lists them (the group daemon's album rows name no group: the page gives the
viewer its own); a refused or failed list ends each page's waiting text with the error, on
English and on French windows. The pages run as the desktop user where users can be switched."""

import os
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene  # noqa: E402
import pages  # noqa: E402
import desktopuser  # noqa: E402
import instdrive  # noqa: E402

GD = 3007
PAGE = pages.subscription
VIEWER = pages.album_viewer
ALICE, BOB = 4001, 4002
sc = Scene()
gd_port = sc.start("group", GD)
sc.must("user", "add", "alice@example.org", "ID=%d" % ALICE, stdin="pw-a\n")
sc.must("user", "add", "bob@example.org", "ID=%d" % BOB, stdin="pw-b\n")
sc.must("user", "set", ALICE, "LOGIN=alice")
sc.must("user", "set", BOB, "LOGIN=bob")
sc.must("host", "add", 501, "USER=alice@example.org")
sc.must("host", "add", 502, "USER=bob@example.org")
sc.must("group", "add", 7, "NAME=Friends", "MEMBERS=501,502", "DEFAULT=501")
sc.must("group", "users", 7, ALICE, BOB)
album = sc.must("album", "add", 7, BOB, "NAME=Holiday", "NBFILES=3", "SIZE=4096")[0]
pack = sc.must("album", "pack", album, "/photos", "HOST=502")[0]
names = ["a.jpg", "b.jpg", "c.jpg"]
sc.batch([("album", "file", album, pack, "NAME=" + n, "DIR=/photos", "SIZE=10") for n in names])
app = sc.app(501)
sc.must("host", "install", 501, app)



# Where users can be switched (root with setpriv), the pages run as the desktop user, a member
# of the administering group, on the application folder laid out as the root service lays it out.
AS_USER = desktopuser.USER if desktopuser.usable() else None
if AS_USER is not None:
    desktopuser.lay_out(app)


def page(name, *steps, lang=None):
    rc, lines = instdrive.page(sc.root, app, name, "--hostid", "501", "--userid", str(ALICE),
                               "--groupid", "7", "--nbusers", "2",
                               "--grpd", "127.0.0.1:%d:%d" % (gd_port, GD),
                               "--login", "alice@example.org", "--password-stdin", *steps, "quit",
                               stdin="pw-a\n", user=AS_USER,
                               extra={"LANG": lang} if lang else None)
    return rc, [line.split("\t") for line in lines], ""


def empty_texts(out):
    return [l[2] for l in out if l[0] == "EMPTY"]


# ---- a double click on a friend's album: the viewer lists its files -------------------------------
ROWS = "waitfor:rows:~pvt_cpnts:2:60"  # alice, then bob with his album
rc, out, err = page(PAGE, ROWS, "dclick:~pvt_cpnts:1/0",
                    "waitfor:rows:%s_pgb_browser_pvi_gb:3:30" % VIEWER, "rows:%s_pgb_browser" % VIEWER)
cells = sorted(l[3] for l in out if l[0] == "CELL" and l[2] == "0")
check(rc == 0 and cells == names,
      "the double click lists the album's files: %d %s\n%s" % (rc, cells, [l for l in out if l[0] == "FAIL"]))
reqs = ["\t".join(x) for x in sc.requests("ALBUM_LIST_FILES")]
check(len(reqs) == 1 and "u4:" + album in reqs[0], "the viewer asked for the album's files: %s" % reqs)
log = ""
for root, _, files in os.walk(os.path.join(app, "log")):
    for f in files:
        with open(os.path.join(root, f), errors="replace") as fh:
            log += fh.read()
check("Can't get GROUPNAME" not in log, "the viewer had the page's group")

# ---- refusals end the waiting texts --------------------------------------------------------------
sc.must("reply", "ALBUM_LIST_PER_USER", "i4:1", "s:Invalid user", "COUNT=1")
rc, out, err = page(PAGE, "waitfor:status:Invalid user:30", "emptytext:%s_pvt_cpnts" % PAGE)
check(rc == 0 and empty_texts(out) == ["Invalid user"],
      "a refused album list shows the refusal in place of the waiting text: %s %s" % (out[-5:], err[-500:]))
sc.must("fail", "ALBUM_LIST_FILES", 5)
rc, out, err = page(PAGE, ROWS, "dclick:~pvt_cpnts:1/0",
                    "waitfor:status:Kelno failed to download album content:30",
                    "emptytext:%s_pgb_browser_pvl_gb" % VIEWER)
check(rc == 0 and empty_texts(out) == ["Kelno failed to download album content"],
      "a refused file list ends the viewer's waiting text: %s %s" % (out[-5:], err[-500:]))
# The same on French windows: the viewer's failure in French.
FAILED_FR = "Kelno n'a pas pu télécharger le contenu de l'album"
sc.must("fail", "ALBUM_LIST_FILES", 5)
rc, out, err = page(PAGE, ROWS, "dclick:~pvt_cpnts:1/0", "waitfor:status:%s:30" % FAILED_FR,
                    "emptytext:%s_pgb_browser_pvl_gb" % VIEWER, lang="fr_FR.UTF-8")
check(rc == 0 and empty_texts(out) == [FAILED_FR],
      "French windows: the refused file list in French: %s" % out[-5:])
sc.must("reply", "ALBUM_LIST", "i4:1", "s:Invalid user", "COUNT=1")
rc, out, err = page(pages.creation, "waitfor:status:Invalid user:30",
                    ("emptytext:" + pages.creation + "_pvl_cpnts"))
check(rc == 0 and empty_texts(out) == ["Invalid user"],
      "My albums: a refused list shows the refusal: %s %s" % (out[-5:], err[-500:]))
sys.exit(verdict())
