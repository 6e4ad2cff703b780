"""The "My backup" page follows what a save sets going, without being reopened, against the group
daemon of a stand-in scene and real workers (`standin drive task` over a filewright of alice's
host and a vaultwright of bob's storage 300):

- a folder whose photos are all under the backup's 100 KB minimum is ticked and saved: the
  page shows the task waiting, then says that the backup stored nothing and why;
- the options panel is changed (audio files too) and saved: the save queues a backup, the page's poll starts ("Waiting to
  start"), and the task's result comes (the one photo now above the minimum) on the page still
  open."""

import os
import subprocess
import sys
import threading
import time

from kelnotest import check, verdict  # noqa: E402
from scenes import GROUP, family_scene  # noqa: E402
import backupscene  # noqa: E402
import workerscene as ws  # noqa: E402
import pages  # noqa: E402

BFB = (pages.backup_file_browser + "_pgb_browser_pvl_gb")
GD = 3011
sc, gd_port, app, store = family_scene(GD)
alice = backupscene.AlicePage(sc, gd_port, GD, app)
pictures = alice.pictures
for i, size in enumerate((35000, 60000, 92000)):
    with open(os.path.join(pictures, "p%d.jpg" % i), "wb") as f:
        f.write(os.urandom(size))
page = alice.run


def texts(out, name):
    return [line.split("\t")[2] for line in out
            if line.startswith("TEXT\t") and line.split("\t")[1].endswith(name)]


def max_task():
    return backupscene.newest_backup_task(sc)


fw_host, sn_host = backupscene.task_hosts(sc, store)


def drive_next(after, result):
    """Waits for the task queued after task `after` and runs it to its end."""
    deadline = time.monotonic() + 60
    while max_task() <= after and time.monotonic() < deadline:
        time.sleep(0.05)
    task = max_task()
    if task <= after:
        return
    sn = ws.Worker(sc, sn_host, "vaultwright", GROUP, 1)
    fw = ws.Worker(sc, fw_host, "filewright", GROUP, 0, peer=sn)
    result["task"] = task
    result["run"] = subprocess.run(backupscene.drive_task(sc, GD, task, fw),
                                   capture_output=True, text=True, timeout=120)
    fw.finish()
    sn.finish()


def driven(result):
    run = result.get("run")
    return run is not None and run.stdout.strip() == "task %s done" % result["task"]


# ---- a backup that matched no file ---------------------------------------------------------
NOTHING = "Done: no file matched the backup criteria (minimum size 100 KB, maximum size 300 MB)"
first = {}
worker = threading.Thread(target=drive_next, args=(max_task(), first))
worker.start()
rc, out = page("open", "waittext:~pl_mf_g_retention:3 months from the last backup:30000",
               "waitfor:answered", "click:~ptb_browse", "waitfor:rows:%s:3" % BFB,
               "dclick:%s:2" % BFB, "check:%s:2.0" % BFB, "waitfor:rows:~pvl_cpnts:1:10",
               "click:~ptb_save", "waittext:~pl_mf_g_state:Waiting to start:30000",
               "waittext:~pl_mf_g_state:%s:60000" % NOTHING, "quit")
worker.join()
check(driven(first), "the first task ran: %s" % first)
check(rc == 0, "the page says the backup stored nothing and why: %d %s" %
      (rc, [l for l in out if "FAIL" in l or "pl_mf_g_state" in l][-6:]))

# ---- the options saved: the poll starts and the result comes on the open page --------------
# A photo above the minimum joins the folder; the options panel is saved as it is: the save
# queues a backup, which stores that photo.
# (The audio type ticked: a change, which the panel needs before it saves.)
with open(os.path.join(pictures, "large.jpg"), "wb") as f:
    f.write(os.urandom(150000))
before = len(sc.requests("BKP_FULL_MODIFY"))
second = {}
worker = threading.Thread(target=drive_next, args=(max_task(), second))
worker.start()
rc, out = page("open", "waittext:~pl_mf_g_state:%s:30000" % NOTHING, "waitfor:answered",
               "click:~ptb_advanced", "click:~pcb_audio", "click:~ptb_o_save",
               "waittext:~pl_mf_g_state:Waiting to start:30000",
               "waittext:~pl_mf_g_state:Done:60000", "waittext:~pl_mf_g_files_done:1  files:30000",
               "quit")
worker.join()
check(driven(second), "the task the options save queued ran: %s" % second)
check(rc == 0, "the options save is followed to its result: %d %s" %
      (rc, [l for l in out if "FAIL" in l or "pl_mf_g_" in l][-8:]))
check(len(sc.requests("BKP_FULL_MODIFY")) == before + 1, "one options save")

sc.stop()
sys.exit(verdict())
