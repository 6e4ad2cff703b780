"""A backup and its restore through the system's own programs, set by `standin admin` only:
host 501's taskwright registers the task and forks linkwright (initiator), host 502's forks
linkwright (server), they meet directly, START_TASK reaches the stand-in group daemon's
"serv_task", which requests "serv_fs"; 501's linkwright hands both sessions to the real
filewright, which starts "serv_sn" on the peer, handed by 502's linkwright to the real
vaultwright; the group daemon's driver sends DORV_BKP_EXEC per block. The task ends done with
its answers; the restore (its list from the blocks the stand-in recorded) into a redirect folder
gives the same tree (bytes, sizes, times, compared here and by `yb_probe tree-compare`), and the
storage's used space equals the bytes of its block files."""

import os
import subprocess
import sys

from kelnolog import Log, wait_logged  # noqa: E402
from roadscene import (A, B, BIN, HANDED, RoadScene, check, make_tree, same_tree,  # noqa
                       settled_used, verdict, wait_for)

sc = RoadScene()
sc.setup((A, B))
sc.storage(302, B)
src = make_tree(os.path.join(sc.app(A), "data", "Documents"))
tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
for h in (A, B):
    sc.install(h)
for h in (B, A):
    sc.start_tw(h)

check(sc.wait_state(tid) == "done", "the backup ends done: %s" % (sc.show(tid),))
answers = sc.show(tid)[1]
# A folder is one block, a file two; each answered with code 0.
check(len(answers) == 4 + 2 * 4 and all("DORV_BKP_EXEC i4:0\t" in a for a in answers),
      "one successful DORV_BKP_EXEC answer per block: %s" % answers)
store = os.path.join(sc.root, "store%d" % B)
used, size, count = settled_used(sc, B, 302, store)
check(count == 12 and used == size, "used space %s = %d bytes of %d block files"
      % (used, size, count))
# A linkwright logs a started worker once its wait after the fork is over, which may be after
# the worker has done the task.
wait_logged(sc, [Log(sc.app(A), "linkwright")], "forkserv2 successfull call", HANDED)
check("filewright" in sc.text(A, "linkwright"), "501's linkwright started filewright")
wait_logged(sc, [Log(sc.app(B), "linkwright")], "forkserv successfull call", HANDED)
check("vaultwright" in sc.text(B, "linkwright"), "502's linkwright started vaultwright")
check(sc.sent("START_TASK") and sc.sent("RDVS_TASK_RUNNING", A), "START_TASK and TASK_RUNNING")

redir = os.path.join(sc.root, "restored")
os.mkdir(redir)
rid = sc.task("restore", 7, A, 302, "REDIR=" + redir)
check(sc.wait_state(rid) == "done", "the restore ends done: %s" % (sc.show(rid),))
diff = same_tree(src, redir + src)
check(diff is None, "the restored tree is the source's: %s" % diff)
r = subprocess.run([os.path.join(BIN, "yb_probe"), "tree-compare", src, redir + src],
                   capture_output=True, text=True, timeout=60)
check(r.stdout.strip() == "identical 4 files 4 folders", "tree-compare: %r" % r.stdout)
check(sc.used(B, 302) == size, "a restore leaves the storage as it was")
sc.stop_all()
sc.stop()
sys.exit(verdict())
