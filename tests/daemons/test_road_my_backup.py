"""The user's own backup ("My backup") run twice on the road, its restores through the
new-restore wizard's transaction: alice's selection of a folder on host 501 is saved with
BKP_FULL_MODIFY, which queues the backup task onto bob's storage 302; after one file changed,
saving again queues the second run. The second run sends the blocks of what changed only (its
storage checked first), yet its index lists every file; DORV_RST_START of the folder restores
the newest tree, and of the changed file with the first run's BID its first version, each byte
for byte."""

import os
import sqlite3
import subprocess
import sys

from roadscene import (A, B, RoadScene, check, make_tree, same_tree, verdict,  # noqa: E402
                       wait_for)

ALICE = "alice@example.org:secret"
sc = RoadScene()
sc.must("user", "add", "alice@example.org", "ID=11", stdin="secret\n")
sc.must("user", "add", "bob@example.org", "ID=12", stdin="bobpw\n")
sc.must("host", "add", A, "USER=alice@example.org")
sc.must("host", "add", B, "USER=bob@example.org")
sc.must("group", "add", 7, "NAME=Family", "MEMBERS=%d,%d" % (A, B), "DEFAULT=%d" % A)
sc.must("group", "users", 7, 11, 12)
sc.roles()
sc.storage(302, B)
src = make_tree(os.path.join(sc.app(A), "data", "Documents"))
for h in (A, B):
    sc.install(h)
for h in (B, A):
    sc.start_tw(h)


def ucall(service, name, *args):
    a = sc.call_args(sc.ports["group"], service, name, A, 901, *args)
    i = a.index("--hostid")
    a[i:i + 2] = ["--no-cert", "--login", ALICE, "--hostid", str(A)]
    r = subprocess.run(a, capture_output=True, text=True, timeout=90)
    return [line.split("\t") for line in r.stdout.splitlines()]


def db(sql, *args):
    with sqlite3.connect(sc.db, timeout=30) as c:
        return c.execute(sql, args).fetchall()


info = ucall("serv_transmaster", "BKP_INT_GETINFO", "u4:%d" % A, "u4:7", "s:My backup")
action = [p for p in info[0][1].split(";")[0].split(",") if p.startswith("ACTIONID=")][0][9:]


def run(label):
    """Saves the selection (a new run queued), waits for its task: (task, its answers)."""
    before = {t for (t,) in db("SELECT task FROM backup_tasks")}
    rows = ucall("serv_transmaster", "BKP_FULL_MODIFY",
                 "l:ACTIONID=%s,FILTER=0,MINSIZE=0,MAXSIZE=0;CPNTNAME=%s,HOSTID=%d"
                 % (action, src, A))
    check(rows and rows[0][0] == "i4:0", "%s: saved: %s" % (label, rows))
    new = []
    wait_for(lambda: new.extend({t for (t,) in db("SELECT task FROM backup_tasks")} - before)
             or new, 30)
    check(len(new) == 1, "%s: one task queued: %s" % (label, new))
    tid = new[0]
    check(sc.wait_state(tid, 180) == "done", "%s: done: %s" % (label, sc.show(tid)))
    return tid, [x for x in sc.show(tid)[1] if "DORV_BKP_EXEC" in x]


first, sent1 = run("run 1")
# Four folders (one block each) and four files (content and times).
check(len(sent1) == 12, "run 1 sends every block: %d" % len(sent1))
old = open(os.path.join(src, "notes.txt"), "rb").read()
with open(os.path.join(src, "notes.txt"), "wb") as f:
    f.write(b"a new version of the notes\n")
second, sent2 = run("run 2")
check(len(sent2) == 2, "run 2 sends the changed file's two blocks only: %s" % sent2)
runs = db("SELECT id, donefile, totalfile FROM backup_runs ORDER BY id")
check(len(runs) == 2 and runs[1][1] == runs[1][2] == 4,
      "run 2's index counts every file as done: %s" % (runs,))
listed = db("SELECT COUNT(*) FROM backup_versions WHERE run = ?", runs[1][0])[0][0]
check(listed == 8, "run 2's index lists every file and folder: %s" % listed)


def restore(label, element):
    redir = os.path.join(sc.root, "restored-" + label)
    os.mkdir(redir)
    before = {t for (t,) in db("SELECT task FROM restore_started")}
    rows = ucall("serv_rstmaster", "DORV_RST_START", "u4:7", "u4:11", "u4:%d" % A,
                 "l:REDIR_PATH=%s;%s" % (redir, element))
    check(rows and rows[0][0] == "i4:0", "%s: restore started: %s" % (label, rows))
    new = list({t for (t,) in db("SELECT task FROM restore_started")} - before)
    check(len(new) == 1 and sc.wait_state(new[0], 120) == "done",
          "%s: the restore ends done: %s" % (label, new and sc.show(new[0])))
    return redir


redir = restore("newest", "CPNTNAME=%s,HOSTID=%d" % (src, A))
diff = same_tree(src, redir + src)
check(diff is None, "the newest run restores the tree: %s" % diff)
redir = restore("first", "CPNTNAME=%s,HOSTID=%d,BID=%d" % (os.path.join(src, "notes.txt"), A,
                                                         runs[0][0]))
got = open(redir + os.path.join(src, "notes.txt"), "rb").read()
check(got == old, "the first run's version of the changed file restores: %r" % got[:40])
sc.stop_all()
sc.stop()
sys.exit(verdict())
