"""A restore job started on the group daemon's "serv_rstmaster" (DORV_RST_START) by the login's
own ids: its components looked up in the host's backup index (a folder: everything below it; a
file: its newest version, or the version of the run BID), the refusals (shape, ids, a
redirection that is relative or climbs, a component unknown, relative or of another host, a
version the file does not have) leaving no job, and the job run by `standin drive task` over a
filewright and a vaultwright: one DORV_RST_EXEC restores the chosen components only, into the
redirect folder followed by their own paths, byte for byte (an older version too), its answer
recorded for the job's figures; a version whose blocks lie on two storages makes a restore
task per storage, each restoring what its storage holds; a file whose blocks no storage holds
whole is offered no more by the wizard's lists (DORV_NAV_INDEX, DORV_NAV_FILEID)."""

import os
import sqlite3
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene, props  # noqa: E402
import taskseams  # noqa: E402

GD, GROUP, STORAGE = 3007, 26, 300
ALICE_HOST, BOB_HOST = 501, 502
YB_PROBE = os.path.join(os.environ["KELNO_BIN"], "yb_probe")
sc = Scene()
port = sc.start("group", GD)
sc.must("user", "add", "alice@example.org", "ID=11", stdin="pw-alice\n")
sc.must("user", "add", "bob@example.org", "ID=12", stdin="pw-bob\n")
sc.must("host", "add", ALICE_HOST, "USER=alice@example.org")
sc.must("host", "add", BOB_HOST, "USER=bob@example.org")
sc.must("group", "add", GROUP, "NAME=Family", "MEMBERS=%d,%d" % (ALICE_HOST, BOB_HOST))
store = os.path.join(sc.root, "store")
sc.must("storage", "add", STORAGE, GROUP, BOB_HOST, "PATH=" + store, "TOTALSPACE=10000000000")
ALICE, BOB = "alice@example.org:pw-alice", "bob@example.org:pw-bob"
IDS = ("u4:%d" % GROUP, "u4:11", "u4:%d" % ALICE_HOST)


def ucall(login, service, name, *args):
    a = sc.call_args(port, service, name, ALICE_HOST, GD, *args)
    i = a.index("--hostid")
    a[i:i + 2] = ["--no-cert", "--login", login, "--hostid", str(ALICE_HOST)]
    r = subprocess.run(a, capture_output=True, text=True, timeout=90)
    return [line.split("\t") for line in r.stdout.splitlines()]


def start(*groups, login=ALICE, ids=IDS):
    """DORV_RST_START with the list groups (the first: the list's own properties)."""
    return ucall(login, "serv_rstmaster", "DORV_RST_START", *ids, "l:" + ";".join(groups))


def db_rows(sql, *args):
    db = sqlite3.connect(sc.db)
    try:
        return db.execute(sql, args).fetchall()
    finally:
        db.close()


def last_job():
    """(task id, redirect, [(path, backupid)]) of the newest restore task."""
    task = db_rows("SELECT MAX(id) FROM tasks WHERE kind = 'restore'")[0][0]
    redir = db_rows("SELECT redir FROM tasks WHERE id = ?", task)[0][0] if task else None
    parts = db_rows("SELECT path, backupid FROM restore_parts WHERE task = ? ORDER BY seq", task)
    return task, redir, parts


def drive(task):
    """The task run by `standin drive task` over new seams: (exit status, output)."""
    return taskseams.run_task(sc, GD, task, ALICE_HOST, BOB_HOST, GROUP, STORAGE, store)


def write(path, data, mtime):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


# ---- two backup runs of alice's folder: a.txt changes between them ----------------------------
src = os.path.join(sc.root, "src")
docs = os.path.join(src, "docs")
a_txt = os.path.join(docs, "a.txt")
OLD_A = b"the first words of a.txt\n" * 40
write(a_txt, OLD_A, 1500000000)
write(os.path.join(docs, "sub", "b.bin"), os.urandom(70000), 1500000100)
write(os.path.join(src, "other.txt"), b"not chosen\n", 1500000200)
action = props(ucall(ALICE, "serv_transmaster", "BKP_INT_GETINFO", "u4:%d" % ALICE_HOST,
                     "u4:%d" % GROUP, "s:internal_multimedia")[0][1])[0]["ACTIONID"]
runs = []
for n in range(2):
    if n:
        write(a_txt, b"the second words of a.txt\n" * 30, 1600000000)
    saved = ucall(ALICE, "serv_transmaster", "BKP_FULL_MODIFY",
                  "l:ACTIONID=%s,FILTER=0,MAXSIZE=0,MINSIZE=0;CPNTNAME=%s" % (action, src))
    check(saved and saved[0][0] == "i4:0", "backup saved: %s" % saved)
    task = db_rows("SELECT MAX(task) FROM backup_tasks")[0][0]
    rc, out = drive(task)
    check(rc == 0 and out == "task %s done" % task, "backup run %d: %s" % (n, out))
    runs.append(db_rows("SELECT id FROM backup_runs WHERE task = ?", task)[0][0])
NEW_A = open(a_txt, "rb").read()

# ---- refusals: no job made -------------------------------------------------------------------
A_ELEM = "CPNTNAME=%s,HOSTID=%d,MODTIME=1600000000" % (a_txt, ALICE_HOST)
for rows, text in (
        (ucall(ALICE, "serv_rstmaster", "DORV_RST_START", *IDS),
         "A group, a user, a host and a component list are needed"),
        (ucall(ALICE, "serv_rstmaster", "DORV_RST_START", *IDS, "s:" + a_txt),
         "A group, a user, a host and a component list are needed"),
        (start("", A_ELEM, login=BOB), "Unknown host"),
        (start("", A_ELEM, ids=("u4:%d" % GROUP, "u4:12", "u4:%d" % ALICE_HOST)),
         "Unknown host"),
        (start("", A_ELEM, ids=("u4:%d" % GROUP, "u4:11", "u4:%d" % BOB_HOST)), "Unknown host"),
        (start("REDIR_PATH=restored", A_ELEM), "Invalid redirection path"),
        (start("REDIR_PATH=/tmp/../etc", A_ELEM), "Invalid redirection path"),
        (start("REDIR_PATH=", A_ELEM), "Invalid redirection path"),
        (start("", "CPNTNAME=%s/nowhere,MODTIME=1" % src), "Unknown component %s/nowhere" % src),
        (start("", A_ELEM, "CPNTNAME=docs/a.txt,MODTIME=1"), "Bad component name docs/a.txt"),
        (start("", "CPNTNAME=%s/../src,MODTIME=1" % src), "Bad component name %s/../src" % src),
        (start("", "CPNTNAME=%s,HOSTID=%d,MODTIME=1" % (a_txt, BOB_HOST)),
         "Components must be of the host"),
        (start("", A_ELEM + ",BID=999999"), "Unknown version of " + a_txt),
        (start("", A_ELEM + ",BID=x"), "Unknown version of " + a_txt)):
    check(rows == [["i4:5", "s:" + text]], "refused (%s): %s" % (text, rows))
check(last_job()[0] is None, "no restore job made by a refusal: %s" % (last_job(),))

# ---- what a job chooses ----------------------------------------------------------------------
# A folder (named with a trailing slash): everything below it, newest versions; the job's name.
check(start("JOBNAME=Docs back,REDIR_PATH=/r1", "CPNT_DIR=%s,CPNT_NAME=docs/,MODTIME=1" % src)
      == [["i4:0", "s:Restore job created"]], "a folder's job created")
task, redir, parts = last_job()
check(redir == "/r1" and parts == [(docs, runs[1]), (a_txt, runs[1]),
                                   (os.path.join(docs, "sub"), runs[1]),
                                   (os.path.join(docs, "sub", "b.bin"), runs[1])],
      "the folder and everything below it, from the last run: %s %s" % (redir, parts))
check(db_rows("SELECT t.kind, t.initiator, t.server, t.storage, t.state, j.name FROM tasks t "
              "JOIN jobs j ON j.task = t.id WHERE t.id = ?", task) ==
      [("restore", ALICE_HOST, BOB_HOST, STORAGE, "open", "Docs back")],
      "a restore task of alice's host onto the storage of the runs, named: %s" % task)
# A file: its newest version; no name: "Restore of <date>"; a file named twice, once inside a
# folder also chosen: restored once, as first chosen (here the older version).
check(start("", A_ELEM) == [["i4:0", "s:Restore job created"]], "a file's job created")
task, redir, parts = last_job()
name = db_rows("SELECT name FROM jobs WHERE task = ?", task)[0][0]
check(redir is None and parts == [(a_txt, runs[1])] and name.startswith("Restore of "),
      "a file: its newest version, the default name: %s %s %s" % (redir, parts, name))
check(start("", A_ELEM + ",BID=%d" % runs[0], "CPNTNAME=%s" % docs, A_ELEM) ==
      [["i4:0", "s:Restore job created"]], "a version's job created")
task, redir, parts = last_job()
check(parts[:2] == [(docs, runs[1]), (a_txt, runs[0])] and len(parts) == 4,
      "the version BID kept over the folder's newest: %s" % parts)
check(start("") == [["i4:0", "s:Restore job created"]] and last_job()[2] == [],
      "an empty list makes a job with nothing to restore")

# ---- the jobs run through the driver -----------------------------------------------------------
r1 = os.path.join(sc.root, "r1")
start("REDIR_PATH=" + r1, "CPNTNAME=%s/" % docs)
job = last_job()[0]
rc, out = drive(job)
check(rc == 0 and out == "task %s done" % job, "the folder restored: %s" % out)
cmp = subprocess.run([YB_PROBE, "tree-compare", docs, r1 + docs], capture_output=True, text=True)
check(cmp.returncode == 0 and cmp.stdout.strip() == "identical 2 files 2 folders",
      "the copy under the redirect folder: %s" % cmp.stdout)
check(not os.path.exists(r1 + os.path.join(src, "other.txt")), "nothing else restored")
answers = [line for line in sc.must("task", "show", job) if line.startswith("ANSWER ")]
check(len(answers) == 1 and answers[0].split(" ", 3)[2] == "DORV_RST_EXEC" and
      answers[0].count("RESULT=1") == 4 and answers[0].count("CPNTNAME=") == 4,
      "one DORV_RST_EXEC, its four components restored: %s" % answers)
check(len(answers) == 1 and answers[0].count("CHECKSUM=") == 2,
      "each file's MD5 of its backup goes with it to be checked: %s" % answers)

r2 = os.path.join(sc.root, "r2")
start("REDIR_PATH=" + r2, A_ELEM + ",BID=%d" % runs[0])
rc, out = drive(last_job()[0])
old = open(r2 + a_txt, "rb").read() if os.path.exists(r2 + a_txt) else None
check(rc == 0 and old == OLD_A and os.stat(r2 + a_txt).st_mtime == 1500000000 and
      sorted(os.listdir(r2 + docs)) == ["a.txt"],
      "the older version of the file alone: %s %r" % (out, (old or b"")[:30]))
check(open(a_txt, "rb").read() == NEW_A, "the source left alone")

# ---- a version whose blocks are on two storages: a restore task per storage -----------------
# b.bin's blocks recorded on a second storage of bob's host, as a migration leaves them.
sc.must("storage", "add", 301, GROUP, BOB_HOST, "PATH=" + store + "2", "TOTALSPACE=10000000000")
b_bin = os.path.join(docs, "sub", "b.bin")
db = sqlite3.connect(sc.db)
with db:
    db.execute("UPDATE blocks SET storage = 301, snid = snid + 100000 WHERE cpntname = ?",
               (b_bin,))
db.close()
r3 = os.path.join(sc.root, "r3")
check(start("JOBNAME=Split,REDIR_PATH=" + r3, "CPNTNAME=%s/" % docs)
      == [["i4:0", "s:Restore job created"]], "a split version's job created")
split = db_rows("SELECT t.id, t.storage, t.server, j.name FROM tasks t JOIN jobs j ON "
                "j.task = t.id WHERE j.name LIKE 'Split%' ORDER BY t.id")
parts = [[p for p, in db_rows("SELECT path FROM restore_parts WHERE task = ? ORDER BY seq", t)]
         for t, _s, _h, _n in split]
check([(sid, host, name) for _t, sid, host, name in split] ==
      [(STORAGE, BOB_HOST, "Split (storage %d)" % STORAGE), (301, BOB_HOST, "Split (storage 301)")]
      and parts == [[docs, a_txt, os.path.join(docs, "sub")], [b_bin]],
      "a task per storage, each with the components it holds: %s %s" % (split, parts))
rc, out = drive(split[0][0])
check(rc == 0 and out == "task %s done" % split[0][0] and
      sorted(os.listdir(r3 + docs)) == ["a.txt", "sub"] and os.listdir(r3 + docs + "/sub") == []
      and open(r3 + a_txt, "rb").read() == NEW_A,
      "the task of the first storage restores what it holds, b.bin left to the other: %s" % out)
# b.bin's content lost on its storage (its record dropped by a check): the wizard's lists no
# longer offer a version of it, and still offer a.txt's two.
db = sqlite3.connect(sc.db)
with db:
    db.execute("DELETE FROM blocks WHERE cpntname = ? AND flag = 2", (b_bin,))
db.close()
nav = "serv_rstmaster"
check(ucall(ALICE, nav, "DORV_NAV_FILEID", *IDS, "s:" + b_bin) == [["i4:5", "s:Unknown file"]],
      "a file whose blocks no storage holds whole has no version to offer")
listed = ucall(ALICE, nav, "DORV_NAV_INDEX", *IDS, "s:" + os.path.join(docs, "sub"))
check(listed and listed[0][0] == "i4:0" and "b.bin" not in "".join(listed[0]),
      "the folder lists no b.bin: %s" % listed)
versions = ucall(ALICE, nav, "DORV_NAV_FILEID", *IDS, "s:" + a_txt)
check(versions and versions[0][0] == "i4:0" and "NBVERSION=2" in "".join(versions[0]),
      "a.txt keeps its two versions: %s" % versions)
sc.stop()
sys.exit(verdict())
