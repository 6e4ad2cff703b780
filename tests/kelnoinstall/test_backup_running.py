"""The "My backup" page shows a running backup's counts as they grow, each time the figures of
the group daemon's record of the run, against a stand-in scene and real workers (`standin drive
task` over a filewright of alice's host and a vaultwright of bob's storage 300).

The storage is slowed on purpose: its worker is paused (SIGSTOP) and let go (SIGCONT) until the
run's record moves, then paused again, so that the page is sampled while the run stands still
mid-way:
- paused the first time: a page opened then shows "Running" and the record's files, bytes and
  percentages, all above 0 and short of the end;
- paused the second time, further on: a second page shows the record's new figures, which have
  grown;
- the first page, left open all along, follows the run to its end: "Done", every file."""

import os
import signal
import sqlite3
import subprocess
import sys
import time

from kelnotest import check, verdict, wait_for  # noqa: E402
from scenes import ALICE_HOST, GROUP, family_scene  # noqa: E402
import backupscene  # noqa: E402
import instdrive  # noqa: E402
import workerscene as ws  # noqa: E402
import pages  # noqa: E402

BFB = (pages.backup_file_browser + "_pgb_browser_pvl_gb")
GD = 3012
# Photos above the backup's 100 KB minimum: a run of several rounds (32 files each).
FILES, SIZE = 120, 150000
sc, gd_port, app, store = family_scene(GD)
alice = backupscene.AlicePage(sc, gd_port, GD, app)
for i in range(FILES):
    with open(os.path.join(alice.pictures, "p%03d.jpg" % i), "wb") as f:
        f.write(os.urandom(SIZE))
page = alice.run


def open_page(*steps):
    """The page as a process left running: its output read line by line as it comes."""
    cmd = [instdrive.GUI_PROBE, "page", backupscene.PAGE, "--app", app, *map(str, alice.args),
           *steps]
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                         env=instdrive.environment(app, alice.env), cwd=sc.root)
    sc.procs.append(p)
    p.stdin.write("secret\n")
    p.stdin.close()
    return p


def read_until(p, line):
    """The page's output lines up to the one given (all of them when the page ended first)."""
    seen = []
    while True:
        got = p.stdout.readline()
        if not got:
            return seen
        seen.append(got.rstrip("\n"))
        if seen[-1] == line:
            return seen


def record():
    """The group daemon's record of alice's last run: (state, total files, done files, total
    bytes, done bytes)."""
    db = sqlite3.connect(sc.db)
    try:
        row = db.execute("SELECT state, totalfile, donefile, totalvolume, donevolume FROM "
                         "backup_runs WHERE host = ? AND grp = ? ORDER BY id DESC LIMIT 1",
                         (ALICE_HOST, GROUP)).fetchone()
    except sqlite3.OperationalError:
        row = None
    db.close()
    return row


def size_text(n):
    out = subprocess.run([instdrive.GUI_PROBE, "size2string", str(n)], capture_output=True,
                         text=True, timeout=30).stdout.split("\t")
    return out[2].strip() if len(out) == 3 else "?"


def shown(rec):
    """The page's waits for a running run's figures as the record gives them."""
    _, total, done, volume, done_volume = rec
    return ["waittext:~pl_mf_g_state:Running:30000",
            "waittext:~pl_mf_g_files_done:%d  files:10000" % done,
            "waittext:~pl_mf_g_files:%d:10000" % total,
            "waittext:~pl_mf_g_volume_done:%s:10000" % size_text(done_volume),
            "waittext:~pl_mf_g_volume:%s:10000" % size_text(volume),
            "waittext:~ppr_mf_g_files:%d%%:10000" % (done * 100 // total)]


def max_task():
    return backupscene.newest_backup_task(sc)


# ---- the folder ticked and saved: a backup task queued -------------------------------------
before = max_task()
rc, out = page("open", "waittext:~pl_mf_g_retention:3 months from the last backup:30000",
               "waitfor:answered", "click:~ptb_browse", "waitfor:rows:%s:3" % BFB,
               "dclick:%s:2" % BFB, "check:%s:2.0" % BFB, "waitfor:rows:~pvl_cpnts:1:10",
               "click:~ptb_save", "waittext:~pl_mf_g_state:Waiting to start:30000", "quit")
check(rc == 0 and wait_for(lambda: max_task() > before, 30, 0.1),
      "the save queued a backup: %d %s" % (rc, [l for l in out if "FAIL" in l][-4:]))
task = max_task()

# ---- the run, its storage paused at once ---------------------------------------------------
fw_host, sn_host = backupscene.task_hosts(sc, store)
sn = ws.Worker(sc, sn_host, "vaultwright", GROUP, 1)
fw = ws.Worker(sc, fw_host, "filewright", GROUP, 0, peer=sn)
# The task taken by its driver, as the group role marks it when it hands a task to one (the
# page then says "Running"; a task never taken is still "Waiting to start").
db = sqlite3.connect(sc.db)
db.execute("UPDATE tasks SET started = 1 WHERE id = ?", (task,))
db.commit()
db.close()
drive = subprocess.Popen(backupscene.drive_task(sc, GD, task, fw), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
sc.procs.append(drive)
# The storage's worker starts once the filewright asks for its service, on the run's first
# block.
storage = sn.worker_pid()
check(storage is not None, "the storage's worker started: %s" % sn.lines)
os.kill(storage, signal.SIGSTOP)
fw_pid = fw.worker_pid()


def asleep(pid):
    """Whether the process sleeps (waits on a socket) rather than runs."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "S"
    except OSError:
        return False


def drained():
    """The filewright and the driver both wait, in two looks: the answer that was on its way
    when the storage stopped has reached the driver, and nothing more comes."""
    return all(asleep(p) for p in (fw_pid, drive.pid)) and \
        wait_for(lambda: all(asleep(p) for p in (fw_pid, drive.pid)), 1, 0.02)


def step(after):
    """Lets the storage go until the record counts more than `after` files done, then pauses
    it again; the record once the answer still on its way has come. The record is written at
    most once a second while the run goes, so that answer does not move it either: it stands
    still until the storage goes on. The storage goes a slice at a time (10 ms in every 200):
    let go whole, a quick one stored the rest of the run within the second before the record
    moved, and the run was over at the pause."""
    moved = False
    until = time.monotonic() + 60
    while not moved and time.monotonic() < until:
        os.kill(storage, signal.SIGCONT)
        time.sleep(0.01)
        os.kill(storage, signal.SIGSTOP)
        moved = wait_for(lambda: (record() or ("", 0, 0, 0, 0))[2] > after or
                         drive.poll() is not None, 0.19, 0.01)
    still = wait_for(drained, 30, 0.02)
    rec = record()
    check(moved and still and rec is not None, "the record moved past %d files: %s %s" %
          (after, rec, still))
    return rec


first = step(0)
check(first[0] == "running" and 0 < first[2] < FILES and 0 < first[4] < FILES * SIZE and
      first[2] <= first[1] and first[4] <= first[3],
      "the first pause: a running backup, some of it counted: %s" % (first,))
# A page opened now shows the record's figures; it stays open for the rest of the run.
follower = open_page("open", *shown(first), "waittext:~pl_mf_g_state:Done:120000",
                     "waittext:~pl_mf_g_files_done:%d  files:30000" % FILES,
                     "waittext:~pl_mf_g_files:%d:30000" % FILES,
                     "waittext:~pl_mf_g_volume_done:%s:30000" % size_text(FILES * SIZE),
                     "waittext:~ppr_mf_g_files:100%:30000", "quit")
seen = read_until(follower, "TEXT\t~ppr_mf_g_files\t%d%%" % (first[2] * 100 // first[1]))
check(not any(l.startswith("FAIL") for l in seen) and len(seen) >= 6,
      "the page shows the first pause's figures: %s" % seen[-4:])
check(record() == first, "the record stood still while the page looked: %s %s" %
      (first, record()))

second = step(first[2])
check(second[0] == "running" and first[2] < second[2] < FILES and first[4] < second[4] and
      first[1] <= second[1],
      "the second pause: the counts grew, the run goes on: %s then %s" % (first, second))
rc, out = page("open", *shown(second), "quit")
check(rc == 0, "a second page shows the grown figures: %d %s" %
      (rc, [l for l in out if "FAIL" in l or "pl_mf_g_" in l or "ppr_" in l][-8:]))
check(record() == second, "the record stood still while the page looked: %s %s" %
      (second, record()))

# ---- the rest of the run, the first page still open ---------------------------------------
os.kill(storage, signal.SIGCONT)
try:
    drive_out, drive_err = drive.communicate(timeout=120)
except subprocess.TimeoutExpired:
    drive.kill()
    drive_out, drive_err = drive.communicate()
check(drive_out.strip() == "task %d done" % task, "the run ended: %r %r" %
      (drive_out, drive_err[-400:]))
fw.finish()
sn.finish()
check(record() == ("done", FILES, FILES, FILES * SIZE, FILES * SIZE), "the record at the end: %s"
      % (record(),))
rest = read_until(follower, "DONE")
follower.wait(timeout=60)
check(follower.returncode == 0 and rest[-1:] == ["DONE"],
      "the page left open follows the run to its end: %s %s" % (follower.returncode, rest[-6:]))

sc.stop()
sys.exit(verdict())
