"""`gui_probe page backup_backupmain_creation` against the group daemon of a stand-in scene: the
"My albums" page lists the scene's two albums with their status icons, sorts them by size and
asks before removing one; what it sent is read with `standin admin requests`."""

import os
import sys

from kelnotest import check, verdict  # noqa: E402
from scenes import work_scene  # noqa: E402
import instdrive  # noqa: E402
import pages  # noqa: E402

GD = 3007
PAGE = pages.creation
sc, gd_port, app = work_scene(GD)
sc.must("album", "add", 9, 4242, "NAME=Small", "ACTIVE=1", "SIZE=10", "NBFILES=1")
sc.must("album", "add", 9, 4242, "NAME=Large", "ACTIVE=2", "SIZE=9000", "NBFILES=3")


# The page runs as the desktop user beside the root service's layout where users can be switched.
USER = instdrive.desktop_user(app)


def page(*steps):
    rc, out = instdrive.ann_page(sc.root, app, PAGE, gd_port, GD, 1, *steps, user=USER)
    return rc, out, instdrive.page.stderr


rc, out, err = page("waitfor:rows:~pvl_cpnts:2:60", "rows:~pvl_cpnts", "pick:~plb_sort:3",
                    "rows:~pvl_cpnts", "key:~pvl_cpnts:Delete", "state:~ptb_r_save", "quit")
# CELL <row path> <column> <text> <decoration> ...
names = [l[3] for l in out if l[0] == "CELL" and l[2] == "0"]
check(rc == 0 and len(names) == 4, "two listings of two rows: %d %s %s" % (rc, out, err))
if len(names) == 4:
    check(sorted(names[:2]) == ["Large", "Small"] and names[2:] == ["Large", "Small"],
          "the albums, then the largest first: %s" % names)
    # Column 1 (status) carries an icon that tells active from inactive.
    status = [l[4] for l in out if l[0] == "CELL" and l[2] == "1"][:2]
    icons = dict(zip(names[:2], status))
    check(all(v != "-" for v in icons.values()) and icons["Large"] != icons["Small"],
          "status icons differ: %s" % icons)
states = [l for l in out if l[0] == "STATE"]
check([l[2:] for l in states] == [["enabled", "visible"]],
      "the Delete key shows the remove panel: %s" % states)
reqs = ["\t".join(r) for r in sc.requests("ALBUM_LIST")]
check(any("u4:9\tu4:4242" in r for r in reqs), "ALBUM_LIST u4:9 u4:4242: %s" % reqs)
check(any("u1:4" in "\t".join(r) for r in sc.requests("EXTTYPE_PER_CATEGORYID")), "EXTTYPE u1:4")
sys.exit(verdict())
