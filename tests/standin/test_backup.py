"""The group daemon's backup service for users logged in without a certificate: a new backup's
defaults, the group's storage space, a saved selection that queues a backup task onto another
member's storage (the target set with `standin admin backup target`, else the one of the
host's last backup task, else for a host new to the group the one that leaves it the most room;
none: the journal says so), the refusals (another user's host, a user id not the login's, a minimum above
the maximum, a component of another host), and the task run by `standin drive task` over a
filewright and a vaultwright: only the files of the filter's types within the size bounds go,
links are not followed, the backup index, the run's counts, the journal and the storage's used
space record it."""

import os
import sqlite3
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import STANDIN, Scene, props  # noqa: E402
import workerscene as ws  # noqa: E402
from rstscene import GROUP, STORAGE, Chain  # noqa: E402

GD = 3007
ALICE_HOST, BOB_HOST = 501, 502
sc = Scene()
port = sc.start("group", GD)
sc.must("user", "add", "alice@example.org", "ID=11", stdin="pw-alice\n")
sc.must("user", "add", "bob@example.org", "ID=12", stdin="pw-bob\n")
sc.must("host", "add", ALICE_HOST, "USER=alice@example.org")
sc.must("host", "add", BOB_HOST, "USER=bob@example.org")
sc.must("group", "add", GROUP, "NAME=Family", "MEMBERS=%d,%d" % (ALICE_HOST, BOB_HOST))
sc.must("group", "add", 27, "NAME=Alone", "MEMBERS=%d" % ALICE_HOST)
store = os.path.join(sc.root, "store")
sc.must("storage", "add", STORAGE, GROUP, BOB_HOST, "PATH=" + store, "TOTALSPACE=10000000000")
sc.must("storage", "add", 301, GROUP, ALICE_HOST, "PATH=/x", "TOTALSPACE=5000")
sc.must("storage", "add", 302, GROUP, BOB_HOST, "PATH=/y", "TOTALSPACE=7000")
ALICE, BOB = "alice@example.org:pw-alice", "bob@example.org:pw-bob"


def ucall(login, name, *args):
    a = sc.call_args(port, "serv_transmaster", name, ALICE_HOST, GD, *args)
    i = a.index("--hostid")
    a[i:i + 2] = ["--no-cert", "--login", login, "--hostid", str(ALICE_HOST)]
    r = subprocess.run(a, capture_output=True, text=True, timeout=90)
    return [line.split("\t") for line in r.stdout.splitlines()]


def listed(rows):
    """The list-level properties and the elements of a (0, list, text) answer, else None."""
    if len(rows) != 1 or len(rows[0]) != 3 or rows[0][0] != "i4:0":
        return None
    return props(rows[0][1])


def getinfo(group=GROUP, login=ALICE, host=ALICE_HOST):
    return ucall(login, "BKP_INT_GETINFO", "u4:%d" % host, "u4:%d" % group,
                 "s:internal_multimedia")


def journal(action, group=GROUP, host=ALICE_HOST):
    got = listed(ucall(ALICE, "BKP_JOURNAL_GETINFO", "u4:%d" % host, "u4:%d" % group,
                       "u4:%s" % action))
    return [e.get("MSG") for e in got[1]] if got else None


def show():
    rc, out, err = sc.admin("backup", "show", ALICE_HOST, GROUP)
    return dict(l.split("=", 1) for l in out if "=" in l), [l for l in out if l.startswith("CPNT ")]


# ---- a new backup and the group's space ------------------------------------------------------
got = listed(getinfo())
check(got is not None, "BKP_INT_GETINFO answers a list: %s" % getinfo())
top, elems = got or ({}, [])
check({k: top.get(k) for k in ("FILTER", "MAXSIZE", "MINSIZE", "CATEGORYID", "RETENTION")} ==
      {"FILTER": "7", "MAXSIZE": "314572800", "MINSIZE": "102400", "CATEGORYID": "4",
       "RETENTION": "M3"} and top.get("ACTIONID", "0") != "0" and elems == [] and
      "TOTALFILE" not in top, "a new backup's defaults: %s %s" % (top, elems))
action = top.get("ACTIONID", "0")
check(listed(getinfo()) == (top, []), "the same backup the second time")
check(listed(getinfo(group=27))[0].get("ACTIONID") != action, "another group, another backup")
for rows, text in ((getinfo(login=BOB), "Unknown host"),
                   (getinfo(host=BOB_HOST), "Unknown host"),
                   (ucall(ALICE, "BKP_INT_GETINFO", "u4:501", "u4:26"), None),
                   (ucall(ALICE, "STORAGE_GROUP_GETINFO", "u4:12", "u4:26", "u4:501"),
                    "Invalid user")):
    check(len(rows) == 1 and rows[0][0] == "i4:5" and len(rows[0]) == 2 and
          (text is None or rows[0][1] == "s:" + text), "refused (%s): %s" % (text, rows))
space = listed(ucall(ALICE, "STORAGE_GROUP_GETINFO", "u4:11", "u4:26", "u4:501"))
check(space and space[0] == {"GTOTALSPACE": "10000007000", "GUSEDSPACE": "0"},
      "the space of the other users' storages, nothing used: %s" % (space,))

# ---- saving: refusals, then a selection ------------------------------------------------------
src = os.path.join(sc.root, "src")
os.makedirs(os.path.join(src, "sub"))
files = {"photo.jpg": 150000, "sub/song.MP3": 120000, "notes.txt": 200000, "tiny.jpg": 10,
         "sub/huge.avi": 400 * 1024 * 1024 + 1}
for rel, size in files.items():
    with open(os.path.join(src, rel), "wb") as f:
        f.truncate(size) if size > 1000000 else f.write(os.urandom(size))
os.symlink("photo.jpg", os.path.join(src, "link.jpg"))
movie = os.path.join(sc.root, "other", "movie.avi")
os.makedirs(os.path.dirname(movie))
with open(movie, "wb") as f:
    f.write(os.urandom(110000))


def modify(*groups):
    return ucall(ALICE, "BKP_FULL_MODIFY", "l:" + ";".join(groups))


for rec, text in (("ACTIONID=%s,MAXSIZE=100,MINSIZE=200" % action,
                   "The minimum size is above the maximum size"),
                  ("ACTIONID=%s;CPNTNAME=/tmp,HOSTID=502" % action,
                   "Components must be of the backup's host"),
                  ("ACTIONID=%s;CPNTNAME=relative" % action, "Bad component name relative"),
                  ("ACTIONID=99999", "Unknown backup"),
                  ("ACTIONID=%s,FILTER=x" % action, "Bad backup settings")):
    rows = ucall(ALICE, "BKP_FULL_MODIFY", "l:" + rec)
    check(rows == [["i4:5", "s:" + text]], "BKP_FULL_MODIFY %s: %s" % (rec, rows))
check(ucall(BOB, "BKP_FULL_MODIFY", "l:ACTIONID=%s" % action) == [["i4:5", "s:Unknown backup"]],
      "another user's backup")
check(show()[1] == [], "nothing stored by the refusals")
check(sc.admin("backup", "target", GROUP, ALICE_HOST, 301)[0] == 1,
      "the host's own storage is no target")
check(sc.admin("backup", "target", GROUP, ALICE_HOST, STORAGE)[0] == 0, "target set")

rows = modify("ACTIONID=%s,FILTER=7,MAXSIZE=314572800,MINSIZE=102400,CATEGORYID=4" % action,
              "CPNTNAME=%s,HOSTID=501" % src, "CPNTNAME=%s" % movie,
              "CPNTNAME=%s,HOSTID=501" % src, "PERIODICITY=H14:05D1\\,4")
check(rows == [["i4:0", "u4:" + action, "s:Backup configuration saved"]], "saved: %s" % rows)
shown, cpnts = show()
check([c.split(" ", 3)[2:] for c in cpnts] == [["501", src], ["501", movie]] and
      shown.get("PERIODICITY") == "H14:05D1,4" and shown.get("TARGET") == str(STORAGE),
      "two components (the duplicate once), the schedule: %s %s" % (shown, cpnts))
msgs = journal(action)
check(msgs and msgs[0] == "Backup configuration saved" and msgs[1].startswith("Backup task ") and
      msgs[1].endswith("queued onto storage %d" % STORAGE), "journal: %s" % msgs)
task = msgs[1].split()[2] if msgs and len(msgs) > 1 else "0"
task_rec = dict(l.split("=", 1) for l in sc.must("task", "show", task))
check(task_rec.get("KIND") == "backup" and task_rec.get("INITIATOR") == str(ALICE_HOST) and
      task_rec.get("SERVER") == str(BOB_HOST) and task_rec.get("STORAGE") == str(STORAGE),
      "the queued task: %s" % task_rec)
top2, elems2 = listed(getinfo())
check([e.get("CPNTNAME") for e in elems2] == [src, movie, None] and
      elems2[-1] == {"PERIODICITY": "H14:05D1,4"}, "components, then the schedule: %s" % elems2)
modify("ACTIONID=%s" % action, "CPNTNAME=%s" % src)
check(len(journal(action)) == 4 and journal(action)[-1].endswith("already queued"),
      "a waiting task is not queued twice: %s" % journal(action))

# A group without another member's storage.
other = listed(getinfo(group=27))[0]["ACTIONID"]
modify("ACTIONID=%s" % other, "CPNTNAME=%s" % src)
check(journal(other, 27) == ["Backup configuration saved", "No storage available in the group"],
      "no storage: %s" % journal(other, 27))

# ---- the task, over a filewright of alice's host and a vaultwright of bob's ------------------
hosts = {"fw": ws.Host(sc, ALICE_HOST), "sn": ws.Host(sc, BOB_HOST)}
hosts["sn"].storage_set(STORAGE, GROUP, 10 * 1024 * 1024 * 1024, 0, store)
chain = Chain(sc, hosts, session=False)
r = subprocess.run([STANDIN, "drive", "task", task, "--port", str(chain.fw.port), "--security",
                    os.path.join(sc.app(GD), "security"), "--hostid", str(GD), "--db", sc.db],
                   capture_output=True, text=True, timeout=120)
chain.end()
check(r.returncode == 0 and r.stdout.strip() == "task %s done" % task,
      "standin drive task: %s %s" % (r.stdout, r.stderr))
volume = 150000 + 120000 + 110000
shown, _ = show()
check({k: shown.get(k) for k in ("STATE", "TOTALFILE", "DONEFILE", "TOTALVOLUME", "DONEVOLUME")}
      == {"STATE": "done", "TOTALFILE": "3", "DONEFILE": "3", "TOTALVOLUME": str(volume),
          "DONEVOLUME": str(volume)}, "the run's counts: %s" % shown)
top3 = listed(getinfo())[0]
check(top3.get("TOTALFILE") == "3" and top3.get("DONEVOLUME") == str(volume),
      "BKP_INT_GETINFO carries the last run: %s" % top3)
db = sqlite3.connect(sc.db)
entries = db.execute("SELECT e.path, e.type, v.size, v.run FROM backup_entries e JOIN "
                     "backup_versions v ON v.entry = e.id WHERE e.host = ? ORDER BY e.path",
                     (ALICE_HOST,)).fetchall()
check([(p, t, s) for p, t, s, _ in entries] ==
      [(movie, 1, 110000), (src, 2, 0), (os.path.join(src, "photo.jpg"), 1, 150000),
       (os.path.join(src, "sub"), 2, 0), (os.path.join(src, "sub", "song.MP3"), 1, 120000)]
      and len({run for *_, run in entries}) == 1 and entries[0][3] == int(shown.get("BACKUPID", 0)),
      "the index: the filter's files within the bounds, no link: %s" % entries)
used = db.execute("SELECT usedspace FROM storages WHERE id = ?", (STORAGE,)).fetchone()[0]
check(used == volume, "storage %d's used space grew by the run: %s" % (STORAGE, used))
db.close()
space = listed(ucall(ALICE, "STORAGE_GROUP_GETINFO", "u4:11", "u4:26", "u4:501"))
check(space and space[0].get("GUSEDSPACE") == str(volume), "GUSEDSPACE: %s" % (space,))
# The used space is what the storages hold, not the sum of the runs: a later run that found
# every file unchanged (it sent no block) and a block not yet answered add nothing.
db = sqlite3.connect(sc.db)
db.execute("INSERT INTO backup_runs(host, grp, action, task, storage, started, state, totalfile, "
           "donefile, totalvolume, donevolume) VALUES(?, ?, ?, ?, ?, 1, 'done', 3, 3, ?, ?)",
           (ALICE_HOST, GROUP, int(action), int(task), STORAGE, volume, volume))
db.execute("INSERT INTO blocks(storage, snid, task, cpntname, flag, cpnttype, mode_time, size, "
           "stored) VALUES(?, 999, ?, ?, 2, 1, 1, 5000, 0)", (STORAGE, int(task), movie))
db.commit()
db.close()
space = listed(ucall(ALICE, "STORAGE_GROUP_GETINFO", "u4:11", "u4:26", "u4:501"))
check(space and space[0].get("GUSEDSPACE") == str(volume),
      "GUSEDSPACE after a run of unchanged files: %s" % (space,))
msgs = journal(action)
check(msgs and msgs[-1] == "Backup task %s finished: 3 of 3 files, %d bytes" % (task, volume),
      "journal of the run: %s" % msgs)
task_rec = sc.must("task", "show", task)
check("STATE=done" in task_rec and sum(l.startswith("ANSWER ") for l in task_rec) == 2 * 3 + 2,
      "a content and a cosmetic block per file, one per folder: %s" % task_rec)

# Removing a stored component by its pack id.
packid = show()[1][0].split()[1]
modify("ACTIONID=%s" % action, "CPNTNAME=%s,CPNTPACKID=%s,REMOVE=1" % (src, packid))
check([c.split(" ", 3)[3] for c in show()[1]] == [movie], "REMOVE 1 drops it: %s" % (show()[1],))
# ---- where new hosts' backups go ------------------------------------------------------------
# Four of alice's hosts new to a group whose storages are all bob's: each host's first backup
# goes to the storage that leaves it the most room, the room left shared by the hosts already
# placed there and this one (used space counted, an unavailable storage never chosen, however
# large): 310 (10000 left), then 311 (6000 against 10000 / 2), 310 again (5000 against 3000 and
# 4000), then 312 (4000 against 10000 / 3 and 6000 / 2).
MANY = 28
newcomers = (503, 504, 505, 506)
for h in newcomers:
    sc.must("host", "add", h, "USER=alice@example.org")
sc.must("group", "add", MANY, "NAME=Many", "MEMBERS=%s" % ",".join(map(str, (BOB_HOST,) + newcomers)))
for storage, total, used, available in ((310, 12000, 2000, 1), (311, 6000, 0, 1),
                                        (312, 4000, 0, 1), (313, 10 ** 9, 0, 0)):
    sc.must("storage", "add", storage, MANY, BOB_HOST, "PATH=/s%d" % storage,
            "TOTALSPACE=%d" % total)
    sc.must("storage", "set", storage, "USEDSPACE=%d" % used, "AVAILABLE=%d" % available)
placed = []
for h in newcomers:
    act = listed(getinfo(group=MANY, host=h))[0]["ACTIONID"]
    ucall(ALICE, "BKP_FULL_MODIFY", "l:ACTIONID=%s;CPNTNAME=%s,HOSTID=%d" % (act, src, h))
    got = journal(act, MANY, h) or []
    placed.append(got[-1].rsplit(" ", 1)[-1] if got else None)
check(placed == ["310", "311", "310", "312"], "new hosts placed by the room left: %s" % placed)

for args in (("backup", "show", "x", "1"), ("backup", "target", "1"), ("backup",)):
    check(sc.admin(*args)[0] == 2, "usage: %s" % (args,))
check(sc.admin("backup", "show", BOB_HOST, GROUP)[0] == 1, "no backup of bob's host")
sc.stop()
sys.exit(verdict())
