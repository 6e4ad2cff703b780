"""A backup and its restore through a relay on the road: hosts 501, 502 and 503 on three public
addresses with NAT type 1, so the ladder cannot join 501 and 502 and the tasks name 503 as
their relay (VIA=503); 503's taskwright runs bridgewright, which meets both linkwrights and
passes the data between the real filewright on 501 and the real vaultwright on 502. Both tasks
end done, the restored tree is the source's (bytes, sizes, times) and the storage's used space
equals the bytes of its block files."""

import os
import re
import shutil
import subprocess
import sys

from roadscene import (A, B, R, RoadScene, check, check_task_ended, make_tree,  # noqa
                       same_tree, settled_used, verdict, wait_for)

sc = RoadScene()
sc.setup((A, B, R), {A: ["PUBLIC_IP=127.0.0.2", "NP=1"], B: ["PUBLIC_IP=127.0.0.3", "NP=1"],
                     R: ["PUBLIC_IP=127.0.0.4", "NP=1"]})
sc.storage(302, B)
src = make_tree(os.path.join(sc.app(A), "data", "Documents"))
tid = sc.task("backup", 7, "%d:%s" % (A, src), 302, "VIA=%d" % R)
for h in (A, B, R):
    sc.install(h)
for h in (R, B, A):
    sc.start_tw(h)

check(sc.wait_state(tid) == "done", "the relayed backup ends done: %s" % (sc.show(tid),))
check_task_ended(sc, tid, (A, B, R), "the backup: ")
lr = sc.text(R, "bridgewright")
check("Relaying task" in lr, "503's bridgewright relayed the task")
check(not re.search(r"finish \[L\d+\]: Bad end", lr), "503 did not end badly")
check(["u4:7", "u4:%d" % R, "u4:%s" % tid] in sc.sent("RDVS_TASK_RUNNING"),
      "RDVS_TASK_RUNNING from 503")
check("Same public address" not in sc.text(A, "linkwright"), "501 and 502 never met directly")
store = os.path.join(sc.root, "store%d" % B)
used, size, count = settled_used(sc, B, 302, store)
check(count == 12 and used == size, "used space %s = %d bytes of %d block files"
      % (used, size, count))

redir = os.path.join(sc.root, "restored")
os.mkdir(redir)
rid = sc.task("restore", 7, A, 302, "REDIR=" + redir, "VIA=%d" % R)
check(sc.wait_state(rid) == "done", "the relayed restore ends done: %s" % (sc.show(rid),))
check_task_ended(sc, rid, (A, B, R), "the restore: ")
check(lr.count("Relaying task") < sc.text(R, "bridgewright").count("Relaying task"),
      "the restore crossed 503 too")
diff = same_tree(src, redir + src)
check(diff is None, "the restored tree is the source's: %s" % diff)

# The ended-task check is not blind: a process named as the restore's connector (its command
# line names the task) and one named as a worker whose connector has gone, both run for 501,
# count as the task's; nothing else of 501 does.
fake = os.path.join(sc.root, "fake")
os.mkdir(fake)
for name in ("linkwright", "filewright"):
    os.symlink(shutil.which("sleep"), os.path.join(fake, name))
env = dict(os.environ, KELNODIR=sc.app(A), PSESS_SHMID="1")
stray = [subprocess.Popen([os.path.join(fake, "linkwright"), "60", "0", "0", str(rid)], env=env),
         subprocess.Popen([os.path.join(fake, "filewright"), "60"], env=env)]
try:
    pids = {p.pid for p in stray}
    check(wait_for(lambda: {p[2] for p in sc.task_processes(rid, (A,))} == pids, 10),
          "the stray processes count as the task's: %r" % sc.task_processes(rid, (A,)))
finally:
    for p in stray:
        p.kill()
        p.wait()
sc.stop_all()
sc.stop()
sys.exit(verdict())
