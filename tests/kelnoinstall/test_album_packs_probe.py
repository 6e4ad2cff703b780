"""`gui_probe page backup_backupmain_modification` against the group daemon of a stand-in scene:
an album of the scene opened with `elem:` shows its packs; a folder chosen in the browser and
"Save" send ALBUM_MODIFY, after which `standin admin album show` lists the added pack and not
the removed one."""

import os
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene  # noqa: E402
from instdrive import write_list  # noqa: E402
import instdrive  # noqa: E402
import pages  # noqa: E402

GD = 3007
PAGE = pages.modification
sc = Scene()
gd_port = sc.start("group", GD)
app = sc.work_group(users=[("ann@example.org", 4242, "secret"), ("bob@example.org", 4343, "pw")],
                    hosts=[(501, "ann@example.org"), (502, "bob@example.org", "HOSTNAME=pc2")],
                    group_users=[4242, 4343], install=501)
photos = os.path.join(sc.root, "photos")
os.makedirs(photos)
# Automatic update on: new packs are saved with "Save" (without it they go through the scan).
album = sc.must("album", "add", 9, 4242, "NAME=Sea", "AUTOSYNC=1", "AGROUP=2")[0]
kept = sc.must("album", "pack", album, 501, photos)[0]
sc.must("album", "pack", album, 502, "/home/bob/Pics")

record = os.path.join(sc.root, "album.lst")
write_list(record, [{"ALBUM_ID": album, "ALBUM_NAME": "Sea", "ALBUM_ACTIVE": "1", "ALBUM_AGROUP": "2",
                     "ALBUM_USERID": "4242"}])
types = os.path.join(sc.root, "types.lst")
write_list(types, [{"NAME": "Photo", "POWER": "2", "ID": "3"}])
exts = os.path.join(sc.root, "exts.lst")
write_list(exts, [{"EXTENSION": "jpg", "FILETYPEID": "3"}])
chosen = os.path.join(sc.root, "chosen.lst")
write_list(chosen, [{"CPNT_DIR": sc.root, "CPNT_NAME": "more", "CPNT_TYPE": "D"}])


# The page runs as the desktop user beside the root service's layout where users can be switched.
USER = instdrive.desktop_user(app)


def page(*steps):
    rc, out = instdrive.ann_page(sc.root, app, PAGE, gd_port, GD, 2, *steps, user=USER)
    return rc, out, instdrive.page.stderr


rc, out, err = page("elem:" + record, "types:" + types, "exts:" + exts, "open",
                    "waitfor:rows:~pvl_cpnts:2:60", "rows:~pvl_cpnts", "click:~ptb_new",
                    "user:bfs:" + chosen, "select:~pvl_cpnts:2", "action:~pac_remove", "list:packs",
                    "click:~close", "waitfor:status:Album modification succeed:60", "waitfor:idle:60")
check(rc == 0, "the steps end with 0: %r %r %r" % (rc, out, err))
# CELL <row path> <column> <text> <decoration> ...
names = [l[3] for l in out if l[0] == "CELL" and l[2] == "0"]
check(sorted(names[:2]) == sorted([photos, "[pc2] Pics"]), "the album's packs: %r" % (names,))
removed = [l for l in out if l[0] == "EPROP" and l[2] == "REMOVE" and l[3] == "1"]
check(len(removed) == 1, "one known pack marked removed: %r" % (out,))

packs = [l.split("\t")[1:] for l in sc.must("album", "show", album) if l.startswith("PACK\t")]
paths = sorted(p[2] for p in packs)
check(os.path.join(sc.root, "more") in paths and len(packs) == 2,
      "the added pack stored, one of the two others gone: %r" % (packs,))
modify = ["\t".join(r) for r in sc.requests("ALBUM_MODIFY")]
check(len(modify) == 1 and "ALBUMMGT_HOSTID=501" in modify[0] and "u4:9\tu4:%s\tu4:4242" % album in modify[0],
      "one ALBUM_MODIFY of the album by ann: %r" % (modify,))
sys.exit(verdict())
