"""A retention drop under a running restore, on the road (host 501's tree onto storage 302 of
host 502, whose host serves two tasks at once; 501 fetches blocks slowly). The backup keeps one
version (RETENTION "V1"). A restore of the tree runs while the next backup, which replaces two
files, ends and orders its drop: the drop leaves the blocks that the restore reads, the
restore ends done with every file of the version it restores whole (bytes, times, modes), and
the drop that follows the next backup, the restore ended, removes them."""

import os
import shutil
import sqlite3
import sys

from roadscene import (A, B, RoadScene, check, make_tree, same_tree,  # noqa: E402
                       settled_used, verdict, wait_for)
from twscene import write_list  # noqa: E402

SLOW = 400  # kbit/s: the big file's block takes some 30 s to come back
sc = RoadScene()
sc.setup((A, B))
sc.storage(302, B)
store = os.path.join(sc.root, "store%d" % B)
src = make_tree(os.path.join(sc.app(A), "data", "Documents"), big=1500000)
sc.must("care", "retention", 7, A, "V1")
sc.install(A, {"KELNO_DOWNLOAD_SPEED": str(SLOW)})
app = sc.install(B)
write_list(os.path.join(app, "conf", "kelno.pref"), {"SERVER_PARALLELISM": 2})
for h in (B, A):
    sc.start_tw(h)


def drops():
    return [tuple(x.split("\t")[1:]) for x in sc.must("care", "show", 302)
            if x.startswith("ORDER") and x.split("\t")[2] == "drop"]


def backup(label):
    """A backup, then the drop it orders: that drop's task."""
    before = len(drops())
    tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
    check(sc.wait_state(tid, 180) == "done", "%s: the backup ends done: %s" % (label, sc.show(tid)))
    check(wait_for(lambda: len(drops()) > before and drops()[-1][2] != "open", 90),
          "%s: the drop it ordered has ended: %s" % (label, drops()))
    check(drops()[-1][2] == "done", "%s: the drop done: %s" % (label, drops()))
    return drops()[-1][0]


def reading(rid):
    db = sqlite3.connect("file:%s?mode=ro" % sc.db, uri=True, timeout=30)
    try:
        return db.execute("SELECT COUNT(*) FROM restore_reading WHERE task = ?",
                          (int(rid),)).fetchone()[0]
    except sqlite3.OperationalError:
        return 0
    finally:
        db.close()


backup("version 1")
version1 = os.path.join(sc.root, "version1")
shutil.copytree(src, version1, copy_function=shutil.copy2)
redir = os.path.join(sc.root, "restored")
os.mkdir(redir)
rid = sc.task("restore", 7, A, 302, "REDIR=" + redir)
check(wait_for(lambda: reading(rid) > 0, 90), "the restore has listed the blocks it reads")
# Two files replaced: the retention no longer keeps their first version once this backup ends.
for rel in ("notes.txt", "photos/big.raw"):
    with open(os.path.join(src, rel), "wb") as f:
        f.write(b"version 2 of %s\n" % rel.encode())
drop = backup("version 2")
check(sc.state(rid) not in ("done", "failed"), "the drop ended while the restore ran: %s"
      % sc.state(rid))
notes = [a for a in sc.show(drop)[1] if "NOTE" in a]
check(any("the retention keeps every block" in n for n in notes),
      "the drop left the blocks the restore reads: %s" % notes)
check(sc.wait_state(rid, 180) == "done", "the restore ends done: %s" % (sc.show(rid),))
diff = same_tree(version1, redir + src)
check(diff is None, "the restore gives back version 1 whole: %s" % diff)
# Four folders and four files (two blocks each), and the first version of the two replaced.
used, size, count = settled_used(sc, B, 302, store)
check(count == 16 and used == size, "the first versions kept: %d block files, used %s = %d"
      % (count, used, size))
backup("version 2 again")
used, size, count = settled_used(sc, B, 302, store)
check(count == 12 and used == size, "the next drop removed them: %d block files, used %s = %d"
      % (count, used, size))
sc.stop_all()
sc.stop()
sys.exit(verdict())
