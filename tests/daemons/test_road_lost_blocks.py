"""A storage that loses its blocks between two backups, on the road: host 501 backs its tree up
onto storage 302 of host 502; the storage's folder is then lost and comes back empty at the same
path (a disk replaced), and later every second block file is lost with the folder kept. Before
each next backup trusts a component as already stored, the group daemon checks the storage on
its host (DORV_CHECK_DB, a DORV_CHECK_BLOCK walk whose end recounts the used space, the block
folder made again by carewright when it is gone): the records of lost blocks are dropped and
the next backup sends their files again. Checked after each: the backup done, the check's
report, the host's used space equal to the block files, the restore identical to the tree.
Last, two deleted files (in the backup only) lose one block each: the restore fails them with
their reasons and writes neither, the rest whole."""

import os
import shutil
import sqlite3
import sys

from roadscene import (A, B, RoadScene, block_bytes, check, make_tree, same_tree,  # noqa
                       settled_used, verdict, wait_for)

sc = RoadScene()
sc.setup((A, B))
sc.storage(302, B)
store = os.path.join(sc.root, "store%d" % B)
src = make_tree(os.path.join(sc.app(A), "data", "Documents"))
for h in (A, B):
    # The storage host's maintenance worker is the real one: it makes a lost folder again.
    sc.install(h, real=("carewright",))
for h in (B, A):
    sc.start_tw(h)


def orders():
    """The group's orders on storage 302: (task, what, state)."""
    return [tuple(x.split("\t")[1:]) for x in sc.must("care", "show", 302)
            if x.startswith("ORDER")]


def notes(tid):
    return [a for a in sc.show(tid)[1] if "NOTE" in a]


def backup_and_restore(label, changed):
    """One backup (checked done, with the orders it waited for), then its restore."""
    with open(os.path.join(src, changed), "ab") as f:
        f.write(label.encode())
    before = len(orders())
    tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
    check(sc.wait_state(tid, 180) == "done", "%s: the backup ends done: %s" % (label, sc.show(tid)))
    used, size, count = settled_used(sc, B, 302, store)
    check(used == size, "%s: the host's used space %s = %d bytes of %d block files"
          % (label, used, size, count))
    redir = os.path.join(sc.root, "restored-" + label)
    os.mkdir(redir)
    rid = sc.task("restore", 7, A, 302, "REDIR=" + redir)
    check(sc.wait_state(rid, 120) == "done", "%s: the restore ends done: %s"
          % (label, sc.show(rid)))
    diff = same_tree(src, redir + src)
    check(diff is None, "%s: the restored tree is the source's: %s" % (label, diff))
    return orders()[before:]


first = backup_and_restore("first", "notes.txt")
check(first == [], "a first backup has nothing to check: %s" % first)

# The folder lost and back empty: the check finds every block gone and the block folder
# missing, which carewright makes again before the backup runs.
shutil.rmtree(store)
os.mkdir(store)
made = backup_and_restore("emptied", "letters/2019/friend.txt")
check([w for _t, w, _s in made] == ["check", "path"] and all(s == "done" for _t, _w, s in made),
      "a check, then the folder made again, both done: %s" % made)
report = notes(made[0][0])
check(any("12 blocks recorded on storage 302 are gone" in n for n in report) and
      any("block folder cannot be reached" in n for n in report), "the check's report: %s"
      % report)
check(block_bytes(store)[1] == 12, "every component sent again: %s" % (block_bytes(store),))

# Every second block file lost, the folder kept.
files = sorted(os.path.join(d, n) for d, _s, ns in os.walk(store) for n in ns
               if ".incoming" not in d)
for p in files[::2]:
    os.unlink(p)
half = backup_and_restore("halved", "notes.txt")
check([w for _t, w, _s in half] == ["check"] and half[0][2] == "done",
      "one check, done: %s" % half)
report = notes(half[0][0])
check(any("%d blocks recorded on storage 302 are gone" % len(files[::2]) in n for n in report),
      "the check names the lost blocks: %s" % report)
# Two files deleted on the host live only in the backup; the storage then loses the content
# block of one and the cosmetic block of the other. The next backup's check drops their records
# and cannot send them again; the restore fails those two, each saying which block storage 302
# lacks, writes neither (no empty file, none dated 1970), and gives back every other file whole.
LOST = {"letters/2019/friend.txt": (2, "its content is"),
        "notes.txt": (1, "its times and mode are")}
for rel in LOST:
    os.unlink(os.path.join(src, rel))
tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
check(sc.wait_state(tid, 180) == "done", "deleted: the backup ends done: %s" % (sc.show(tid),))
db = sqlite3.connect("file:%s?mode=ro" % sc.db, uri=True, timeout=30)
top = os.path.join(store, "backup", "%x" % 7, "%x" % 302)
by_snid = {int(os.path.relpath(os.path.join(d, n), top).replace(os.sep, "")): os.path.join(d, n)
           for d, _s, ns in os.walk(top) for n in ns}
for rel, (flag, _why) in LOST.items():
    snid = db.execute("SELECT MAX(snid) FROM blocks WHERE storage = 302 AND cpntname = ? AND "
                      "flag = ? AND stored = 1", (os.path.join(src, rel), flag)).fetchone()[0]
    os.unlink(by_snid[snid])
db.close()
tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
check(sc.wait_state(tid, 180) == "done", "lost: the backup ends done: %s" % (sc.show(tid),))
report = [n for o in orders() if o[1] == "check" for n in notes(o[0])]
check(any("2 blocks recorded on storage 302 are gone" in n for n in report),
      "lost: the check drops the two records: %s" % report[-1:])
redir = os.path.join(sc.root, "restored-lost")
os.mkdir(redir)
rid = sc.task("restore", 7, A, 302, "REDIR=" + redir)
check(sc.wait_state(rid, 120) == "failed", "lost: the restore ends failed: %s" % (sc.show(rid),))
reason = sc.show(rid)[0].get("REASON", "")
answer = "\n".join(sc.show(rid)[1])
for rel, (_flag, why) in LOST.items():
    said = "'%s' has failed: %s not on storage 302" % (os.path.join(src, rel), why)
    check(said in answer, "lost: the answer fails %s saying %r: %s" % (rel, said, answer[-400:]))
    check(not os.path.lexists(redir + os.path.join(src, rel)), "lost: %s not written" % rel)
check(reason.startswith("2 elements failed, the first: The restoration of component") and
      "its content is not on storage 302" in reason, "lost: the task's reason: %r" % reason)
diff = same_tree(src, redir + src)
check(diff is None, "lost: every other file restored whole: %s" % diff)
sc.stop_all()
sc.stop()
sys.exit(verdict())
