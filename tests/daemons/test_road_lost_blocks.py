"""A storage whose blocks go missing or get damaged between two backups, on the road: host 501
backs its tree up onto storage 302 of host 502. Before each next backup trusts a component as
already stored, the group daemon checks the storage on its host (DORV_CHECK_DB of 501's blocks
with their sizes, a DORV_CHECK_BLOCK walk whose end recounts the used space). Judged after
each step by what a user sees: the task's state and reason, the restore against the tree, and
records = block files = used space.

- The disk not mounted (its mount point an empty folder): the storage cannot be reached, never
  emptied: the backup fails naming it ("is its disk mounted?"), every record stays and nothing
  is made on the bare mount point; the disk back, the next backup sends only what changed.
- Damaged blocks: one content block cut to half its length (the check sees its size and drops
  it, the backup sends its file again), one with bytes flipped in place (same size: the restore
  fails that file, and the next backup sends it again).
- Every second block file lost, the folder kept: their records dropped, their files sent again.
- The disk replaced by a new empty one: unreachable too, until a person orders its folder made
  again (`care path`); then every component is sent again, under numbers above every number
  the storage gave before (a storage's numbers only grow).
- Two files deleted on the host (in the backup only) lose one block each: the restore fails
  them with their reasons and writes neither (no empty file, none dated 1970), the rest whole."""

import os
import shutil
import sys

from roadscene import (A, B, RoadScene, block_bytes, check, make_tree, same_tree,  # noqa
                       settled_used, verdict, wait_for)

sc = RoadScene()
sc.setup((A, B))
sc.storage(302, B)
store = os.path.join(sc.root, "store%d" % B)
src = make_tree(os.path.join(sc.app(A), "data", "Documents"))
for h in (A, B):
    sc.install(h)
for h in (B, A):
    sc.start_tw(h)


def orders():
    """The group's orders on storage 302: (task, what, state)."""
    return [tuple(x.split("\t")[1:]) for x in sc.must("care", "show", 302)
            if x.startswith("ORDER")]


def notes(tid):
    return [a for a in sc.show(tid)[1] if "NOTE" in a]


def records():
    """The numbers of storage 302's block records."""
    return {r[0] for r in sc.query("SELECT snid FROM blocks WHERE storage = 302")}


def newest_content(name):
    """The number of the newest content block of the source's file `name`."""
    return sc.query("SELECT MAX(snid) FROM blocks WHERE storage = 302 AND flag = 2 AND "
                 "cpntname = ?", os.path.join(src, name))[0][0]


def block_file(snid):
    digits = "%010d" % snid
    return os.path.join(store, "backup", "7", "12e", *[digits[i:i + 2] for i in range(0, 10, 2)])


def block_files():
    """The numbers of the block files under storage 302's folder."""
    out = set()
    for d, dirs, names in os.walk(store):
        dirs[:] = [x for x in dirs if x != ".incoming"]
        out |= {int(os.path.relpath(os.path.join(d, n), os.path.join(store, "backup", "7", "12e"))
                    .replace("/", "")) for n in names}
    return out


def touch(changed, label):
    with open(os.path.join(src, changed), "ab") as f:
        f.write(label.encode())


def backup(label, changed, state="done"):
    """One backup after `changed` got a line: its id, once it ended in `state`."""
    touch(changed, label)
    tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
    check(sc.wait_state(tid, 180) == state, "%s: the backup ends %s: %s"
          % (label, state, sc.show(tid)))
    return tid


def restore(label, state="done"):
    redir = os.path.join(sc.root, "restored-" + label)
    os.mkdir(redir)
    rid = sc.task("restore", 7, A, 302, "REDIR=" + redir)
    check(sc.wait_state(rid, 120) == state, "%s: the restore ends %s: %s"
          % (label, state, sc.show(rid)))
    return rid, redir + src


def backup_and_restore(label, changed):
    """One backup (checked done, with the orders it waited for), then its restore, identical;
    records, block files and used space one."""
    before = len(orders())
    backup(label, changed)
    used, size, count = settled_used(sc, B, 302, store)
    check(used == size, "%s: the host's used space %s = %d bytes of %d block files"
          % (label, used, size, count))
    check(records() == block_files(), "%s: the records are the block files: %s"
          % (label, sorted(records() ^ block_files())))
    _rid, out = restore(label)
    diff = same_tree(src, out)
    check(diff is None, "%s: the restored tree is the source's: %s" % (label, diff))
    return orders()[before:]


def unreachable(label):
    """A backup onto 302 whose block folder is missing fails naming it; nothing is lost or
    made."""
    kept = records()
    tid = backup(label, "notes.txt", "failed")
    reason = sc.show(tid)[0].get("REASON", "")
    check("storage 302" in reason and "is its disk mounted?" in reason,
          "%s: the reason names the storage and its disk: %s" % (label, reason))
    check(records() == kept and kept, "%s: every record kept" % label)
    check("path" not in [w for _t, w, _s in orders()], "%s: no folder made: %s"
          % (label, orders()))
    check(os.listdir(store) == [], "%s: nothing written on the bare mount point: %s"
          % (label, os.listdir(store)))


first = backup_and_restore("first", "notes.txt")
check(first == [], "a first backup has nothing to check: %s" % first)

# The disk not mounted: its mount point is an empty folder; then mounted again.
os.rename(store, store + ".disk")
os.mkdir(store)
unreachable("unmounted")
os.rmdir(store)
os.rename(store + ".disk", store)
highest = max(records())
held = len(records())
back = backup_and_restore("remounted", "notes.txt")
check([w for _t, w, _s in back] == ["check"] and back[0][2] == "done",
      "one check, done: %s" % back)
check(len(records()) == held + 2 and min(records() - set(range(highest + 1))) > highest,
      "only the changed file sent, under new numbers: %d records of %d" % (len(records()), held))

# Damaged in place: friend.txt's content cut to half its length, big.raw's with bytes flipped.
cut, flipped = newest_content("letters/2019/friend.txt"), newest_content("photos/big.raw")
with open(block_file(cut), "r+b") as f:
    f.truncate(os.path.getsize(block_file(cut)) // 2)
with open(block_file(flipped), "r+b") as f:
    f.seek(os.path.getsize(block_file(flipped)) // 2)
    data = f.read(16)
    f.seek(-len(data), 1)
    f.write(bytes(b ^ 0xFF for b in data))
before = len(orders())
backup("damaged", "notes.txt")
report = notes(orders()[before][0])
check(any("1 were damaged" in n for n in report), "the check names the cut block: %s" % report)
check(cut not in records() and not os.path.exists(block_file(cut)) and
      newest_content("letters/2019/friend.txt") > cut,
      "the cut block removed with its record, its file sent again")
rid, out = restore("damaged", "failed")
answers = " ".join(sc.show(rid)[1])
check("big.raw" in answers, "the restore fails the flipped file: %s" % answers)
with open(os.path.join(out, "letters/2019/friend.txt"), "rb") as f, \
        open(os.path.join(src, "letters/2019/friend.txt"), "rb") as g:
    check(f.read() == g.read(), "the file whose block was cut comes back whole")
repaired = backup_and_restore("repaired", "notes.txt")
check(newest_content("photos/big.raw") > flipped, "the flipped file sent again by the next backup")

# Every second block file lost, the folder kept.
files = sorted(block_files())
for snid in files[::2]:
    os.unlink(block_file(snid))
half = backup_and_restore("halved", "notes.txt")
check([w for _t, w, _s in half] == ["check"] and half[0][2] == "done",
      "one check, done: %s" % half)
report = notes(half[0][0])
check(any("%d of " % len(files[::2]) in n and "are gone" in n for n in report),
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
for rel, (flag, _why) in LOST.items():
    snid = sc.query("SELECT MAX(snid) FROM blocks WHERE storage = 302 AND cpntname = ? AND "
                    "flag = ? AND stored = 1", os.path.join(src, rel), flag)[0][0]
    os.unlink(block_file(snid))
tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
check(sc.wait_state(tid, 180) == "done", "lost: the backup ends done: %s" % (sc.show(tid),))
report = [n for o in orders() if o[1] == "check" for n in notes(o[0])]
check(any("2 of " in n and "are gone" in n for n in report),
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
check(reason.startswith("2 elements failed on host %d, the first: The restoration of component" % A) and
      "its content is not on storage 302" in reason, "lost: the task's reason: %r" % reason)
diff = same_tree(src, redir + src)
check(diff is None, "lost: every other file restored whole: %s" % diff)

# A new empty disk in place of the old one: unreachable until a person has its folder made.
highest = max(sc.query("SELECT last FROM block_counters WHERE storage = 302")[0][0],
              max(records()))
shutil.rmtree(store)
os.mkdir(store)
unreachable("new disk")
before = len(orders())
sc.must("care", "path", 302)
check(wait_for(lambda: [s for _t, w, s in orders()[before:] if w == "path"] == ["done"], 60),
      "the folder made on a person's word: %s" % orders()[before:])
made = backup_and_restore("made again", "notes.txt")
report = notes(made[0][0])
check(any("are gone" in n for n in report), "the check drops the records: %s" % report)
check(min(records()) > highest, "every block sent again under a number never given before")
sc.stop_all()
sc.stop()
sys.exit(verdict())
