"""A storage under backups that replace files over and over, on the road (host 501's tree onto
storage 302 of host 502).

Retention: host 501's backup keeps two versions (RETENTION "V2"); after each of four runs that
replace two files, the group daemon orders the storage host to remove the blocks the retention
drops (DORV_RM_FILE): the storage then holds the newest two versions of each replaced file and
one of the rest, no more, its used space follows, and the restore gives the newest tree. A
file deleted from the tree keeps its versions until it has been gone longer than a duration
(RETENTION "D1", the group's clock stepped two days ahead): then its blocks go too.

A full storage: its total is lowered below what it holds (`storage set ... TOTALSPACE=`, the
group's one road for a total, as `care total`); the host then offers no storage for writing, its
own reports meanwhile do not undo the lowered total, and the next backup fails with a reason that
names the full storage and the margin the node keeps (not a connector that did not come). The
group raises the total: DORV_RELOAD_STORAGE reaches the host (its
taskwright reads the record through the storage list's marker, no restart) and the next backup
is done."""

import os
import sys

from roadscene import (A, B, RoadScene, block_bytes, check, make_tree, same_tree,  # noqa
                       settled_used, verdict, wait_for)

sc = RoadScene()
sc.setup((A, B))
sc.storage(302, B)
store = os.path.join(sc.root, "store%d" % B)
src = make_tree(os.path.join(sc.app(A), "data", "Documents"), big=30000)
sc.must("care", "retention", 7, A, "V2")
for h in (A, B):
    # The storage host's maintenance worker is the real one: it makes a lost folder again.
    sc.install(h)
for h in (B, A):
    sc.start_tw(h)


def orders(what):
    return [tuple(x.split("\t")[1:]) for x in sc.must("care", "show", 302)
            if x.startswith("ORDER") and x.split("\t")[2] == what]


def figures():
    """The group's record of storage 302: (used, total, full)."""
    for x in sc.must("care", "show", 302):
        if x.startswith("STORAGE"):
            return tuple(int(v) for v in x.split("\t")[1:])
    return (None, None, None)


def backup(label, expect="done"):
    tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
    state = sc.wait_state(tid, 180)
    check(state == expect, "%s: the backup ends %s: %s" % (label, expect, sc.show(tid)))
    return tid


def run(label, replaced, blocks):
    """A run that rewrites the replaced files, then the drop it orders; the block files
    counted once the drop is done."""
    for i, rel in enumerate(replaced):
        with open(os.path.join(src, rel), "wb") as f:
            f.write(("%s %s\n" % (label, rel)).encode() * (i + 3))
    drops = len(orders("drop"))
    backup(label)
    check(wait_for(lambda: len(orders("drop")) > drops and
                   all(s != "open" for _t, _w, s in orders("drop")), 90),
          "%s: the drop ordered after the backup has ended: %s" % (label, orders("drop")))
    check(orders("drop")[-1][2] == "done", "%s: the drop done: %s" % (label, orders("drop")))
    used, size, count = settled_used(sc, B, 302, store)
    check(count == blocks and used == size, "%s: %d block files (%d expected), used space %s "
          "= %d bytes" % (label, count, blocks, used, size))


REPLACED = ["notes.txt", "letters/2019/friend.txt"]
# Four folders (one block each) and four files (two blocks each); each run adds a version of
# the two replaced files, the retention keeps two.
run("run1", [], 12)
run("run2", REPLACED, 16)
run("run3", REPLACED, 16)
run("run4", REPLACED, 16)
redir = os.path.join(sc.root, "restored")
os.mkdir(redir)
rid = sc.task("restore", 7, A, 302, "REDIR=" + redir)
check(sc.wait_state(rid) == "done", "the restore ends done: %s" % (sc.show(rid),))
diff = same_tree(src, redir + src)
check(diff is None, "the kept newest versions restore the tree: %s" % diff)

# By time: a deleted file keeps its blocks for a day; two days later they go.
sc.must("care", "retention", 7, A, "D1")
os.unlink(os.path.join(src, "photos", "big.raw"))
# The photos folder changed: a new block beside its older version.
run("deleted", [], 17)
sc.must("care", "clock", 2 * 86400)
# The replaced files' older versions were replaced more than a day ago, the deleted file has
# been gone two days: left are the four folders (the photos folder changed: its new block
# replaces the old one) and the three files.
run("two days later", [], 4 + 3 * 2)

# The storage's total lowered to a byte: the host refuses to write, the backup fails
# and says why.
sc.must("storage", "set", 302, "TOTALSPACE=1")
check(wait_for(lambda: orders("reload") and orders("reload")[-1][2] == "done", 90),
      "the lowered total reaches the host: %s" % orders("reload"))
with open(os.path.join(src, "notes.txt"), "ab") as f:
    f.write(b"one more line\n")
tid = backup("full", "failed")
reason = sc.show(tid)[0].get("REASON", "")
check("storage 302 on host 502 is full" in reason and "did not come" not in reason and
      "keeps 10 MiB of its total free as a margin" in reason,
      "the refusal names the full storage and the node's margin: %r" % reason)
check(figures()[1] == 1, "the host's reports did not undo the lowered total: %s" % (figures(),))
sc.must("care", "total", 302, 100000000)
check(wait_for(lambda: orders("reload")[-1][2] == "done", 90),
      "the raised total reaches the host: %s" % orders("reload"))
backup("raised")
check(sc.tws[B].poll() is None, "the storage host's taskwright ran throughout")
sc.stop_all()
sc.stop()
sys.exit(verdict())
