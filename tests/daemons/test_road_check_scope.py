"""The check of a storage before a backup reads again only the blocks not found whole since the
last check of the same backup (its folder set), on the road: host 501 backs up two folder sets,
X and Y (a folder of three files each, seven blocks), onto storage 302 of host 502, in turns.

X's first run finds the storage without 501's blocks: no check. Y's first check asks about X's
seven blocks; X's second check is its first, so it asks about all fourteen. Y's second check
finds them all found whole since its last one: only the newest block is asked about (so that
the node still looks at the storage's block folder). X's third check asks about the thirteen
others: one of X's block files lost meanwhile is found gone, and that run sends its file
again."""
import os
import re
import sys

from roadscene import A, B, RoadScene, check, verdict  # noqa: E402

sc = RoadScene()
sc.setup((A, B))
sc.storage(302, B)
store = os.path.join(sc.root, "store%d" % B)
trees = {}
for name in ("X", "Y"):
    trees[name] = os.path.join(sc.app(A), "data", name)
    os.makedirs(trees[name])
    for i in range(3):
        with open(os.path.join(trees[name], "f%d.txt" % i), "wb") as f:
            f.write(os.urandom(3000))
for h in (A, B):
    sc.install(h)
for h in (B, A):
    sc.start_tw(h)


def block_file(snid):
    digits = "%010d" % snid
    return os.path.join(store, "backup", "7", "12e", *[digits[i:i + 2] for i in range(0, 10, 2)])


def backup(name):
    """Runs a backup of the folder set; (blocks asked, found whole and not asked, gone) by the
    check made before it, None when none was."""
    tid = sc.task("backup", 7, "%d:%s" % (A, trees[name]), 302)
    check(sc.wait_state(tid, 180) == "done", "%s: the backup ends done: %s" % (name, sc.told(tid)))
    checks = [r[0] for r in sc.query("SELECT task FROM care_orders WHERE backup = ? AND what = "
                                     "'check'", tid)]
    for task in checks:
        for note in sc.show(task)[1]:
            m = re.search(r"(\d+) of (\d+) blocks recorded", note)
            if m:
                skipped = re.search(r"(\d+) found whole since", note)
                return int(m.group(2)), int(skipped.group(1)) if skipped else 0, int(m.group(1))
    return None


check(backup("X") is None, "X's first run: no block of 501 to check")
check(backup("Y") == (7, 0, 0), "Y's first check asks about X's blocks")
check(backup("X") == (14, 0, 0), "X's first check asks about every block")
check(backup("Y") == (1, 13, 0), "Y's second check: only the newest block asked about")
lost, lost_name = sc.query("SELECT snid, cpntname FROM blocks WHERE storage = 302 AND flag = 2 "
                           "AND cpntname LIKE ? ORDER BY snid LIMIT 1", trees["X"] + "/%")[0]
os.unlink(block_file(lost))
check(backup("X") == (13, 1, 1), "X's second check asks about the thirteen others, one gone")
resent = sc.query("SELECT MAX(snid) FROM blocks WHERE storage = 302 AND flag = 2 AND "
                  "cpntname = ?", lost_name)
check(resent and resent[0][0] is not None and resent[0][0] > lost,
      "the lost block's file is sent again: %s" % resent)
sc.stop_all()
sc.stop()
sys.exit(verdict())
