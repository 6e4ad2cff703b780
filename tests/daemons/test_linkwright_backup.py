"""A backup task from host A (501) to host B (502) on loopback, through both taskwrights and the
real linkwrights (same public address): B's linkwright waits first, A's opens actively; the
task is reported running and started; A's filewright (a stub) gets the peer session and the
group daemon's, starts "serv_sn" on the peer, which B's linkwright hands to vaultwright (a stub)
in mode 1; the group daemon's DORV_BKP_EXEC reach A's stub; both linkwrights end normally and
both taskwrights free the task's slot (B, with one server slot, runs a second task). Then a
burst of local tasks on A, each started once the previous connector said it runs."""

import os
import sys

from kelnolog import Log, wait_logged  # noqa: E402
from kelnotest import waits  # noqa: E402
from linkscene import A, B, backup_scene, check, verdict, wait_for  # noqa: E402
from twscene import write_list  # noqa: E402

sc, tid, folder = backup_scene()
# The storage host's workers are stubs: the group trusts its records without checking them, so
# that each backup here is B's only task.
sc.must("care", "checks", "off")
ticket = sc.ticket(tid)
# One task at a time as server: a second task runs only when the first one's slot came back.
write_list(os.path.join(sc.app(B), "conf", "kelno.pref"), {"SERVER_PARALLELISM": 1})
m = sc.mark()
for h in (B, A):
    sc.start_tw(h)

check(wait_for(lambda: len(sc.runs(A, "filewright")) >= 1 and len(sc.runs(B, "vaultwright")) >= 1,
               60), "both workers started")
check(sc.ended(A) and sc.ended(B), "both linkwrights ended")
fw = sc.runs(A, "filewright")
vw = sc.runs(B, "vaultwright")
check([r[1:] for r in fw] == [["filewright", "7", "0"]], "A: filewright 7 0: %s" % fw)
check([r[1:] for r in vw] == [["vaultwright", "7", "1"]], "B: vaultwright 7 1: %s" % vw)
check(sc.sent("RDVS_TASK_RUNNING", since=m) == [["u4:7", "u4:%d" % A, "u4:%s" % tid]],
      "RDVS_TASK_RUNNING from A: %s" % sc.sent("RDVS_TASK_RUNNING", since=m))
check(sc.sent("START_TASK", since=m) == [["u4:%s" % tid, "i4:%s" % ticket, "u4:%d" % B]],
      "START_TASK: %s" % sc.sent("START_TASK", since=m))
a_trans = sc.trans(A, "filewright")
peer_info = [t for t in a_trans if t[1] == "PEER_STUB_INFO"]
check(len(peer_info) == 1 and "l:ARG0=vaultwright,ARG1=7,ARG2=1" in peer_info[0],
      "A's stub records B's STUB_INFO through serv_sn: %s" % peer_info)
bkp = [t for t in a_trans if t[1] == "DORV_BKP_EXEC"]
check(len(bkp) >= 2 and any(folder + "/a.txt" in "\t".join(t) for t in bkp),
      "the group daemon's DORV_BKP_EXEC reach A's filewright: %s" % bkp[:3])
# Two sessions for filewright (the peer's as standard input), one for vaultwright.
sock_b = sc.trans(B, "vaultwright", "sockets")
check(len(sock_b) == 1, "B's worker got the peer session: %s" % sock_b)
# A linkwright logs a started worker once its wait after the fork is over (a bound of the
# handover and a value's wait).
handed = waits()["YB_WAIT_FORK_HANDOVER"] + waits()["YB_WAIT_VALUE"]
wait_logged(sc, [Log(sc.app(A), "linkwright")], "forkserv2 successfull call", handed)
wait_logged(sc, [Log(sc.app(B), "linkwright")], "forkserv successfull call", handed)
la, lb = sc.text(A, "linkwright"), sc.text(B, "linkwright")
check("Connection opened with peer for taskid=%s" % tid in la, "A: connection opened")
check("forkserv2 successfull call" in la, "A hands two sessions")
check("forkserv successfull call" in lb and "forkserv2 successfull" not in lb, "B hands one session")
check("Active open" not in la and "Same public address" in la, "A: same public address")
check(la.count("Normal end") >= 1 and lb.count("Normal end") >= 1 and
      "Bad end" not in la.split("Normal end")[-1], "both end normally")
check(sc.gone(A) == 1 and sc.gone(B) == 1, "both taskwrights saw their linkwright end")
tid2 = sc.task("backup", 7, "%d:%s" % (A, folder), 302)
check(wait_for(lambda: len(sc.runs(B, "vaultwright")) >= 2, 60) and sc.ended(B, count=2),
      "a second task runs on B: its only server slot was given back")
check("Maximum parallelism as server exceeded" not in sc.log(B), "no task refused for slots")

# START_TASK refused with code 101: RDVS_TASK_CANCEL from A, no worker, both end normally.
sc.must("fail", "START_TASK", 5, 101, "HOST=%d" % A)
m = sc.mark()
tid3 = sc.task("backup", 7, "%d:%s" % (A, folder), 302)
check(sc.ended(A, count=3) and sc.ended(B, count=3), "third task: both linkwrights ended")
la = sc.text(A, "linkwright")
check("Got INVALID_TASK error" in la, "A: INVALID_TASK logged")
check(sc.sent("RDVS_TASK_CANCEL", since=m) == [["u4:7", "u4:%d" % A, "u4:%s" % tid3]],
      "mode 0: RDVS_TASK_CANCEL: %s" % sc.sent("RDVS_TASK_CANCEL", since=m))
check(len(sc.runs(A, "filewright")) == 2 and len(sc.runs(B, "vaultwright")) == 2,
      "no worker for the refused task")

# A peer asking for "serv_mt": B starts nothing.
sc.stop_tw(sc.tws[A])
sc.start_tw(A, {"KELNO_STUB_PEER_SERVICE": "serv_mt"})
tid4 = sc.task("backup", 7, "%d:%s" % (A, folder), 302)
check(sc.ended(B, count=4), "fourth task: B's linkwright ended")
lb = sc.text(B, "linkwright")
check("Service serv_mt refused from a peer" in lb, "B refuses serv_mt from a peer")
check(sc.runs(B, "carewright") == [] and len(sc.runs(B, "vaultwright")) == 2,
      "no worker started for it")
peer_info = [t for t in sc.trans(A, "filewright") if t[1] == "PEER_STUB_INFO"]
check(len(peer_info) == 3 and "service refused" in peer_info[-1][2],
      "A's stub saw its service refused: %s" % peer_info[-1:])

# Local tasks arriving together in one list: A's taskwright starts one linkwright at a time, the
# next once the previous one says it runs (its START_TASK answered), so each reaches the group
# daemon and its worker and no start waits out the bound.
# A's taskwright starts again on a fresh log, so that its two files hold all of this part.
sc.stop_tw(sc.tws[A])
for suffix in ("lg1", "lg2"):
    path = os.path.join(sc.app(A), "log", "taskwright." + suffix)
    if os.path.exists(path):
        os.unlink(path)
m = sc.mark()
burst = [sc.task("local", 7, A, 101, "serv_dev") for _ in range(8)]
sc.start_tw(A)
check(wait_for(lambda: len(sc.runs(A, "gadgetwright")) >= len(burst), 60),
      "every local task reached its worker: %d" % len(sc.runs(A, "gadgetwright")))
started = sorted(v[0] for v in sc.sent("START_TASK", since=m))
check(started == sorted("u4:%s" % t for t in burst), "one START_TASK per local task: %s" % started)
# A connector that takes longer than the bound to say it runs (a loaded machine: it starts,
# opens its session and is answered first) lets the next start go on at the bound, as the
# product means it to; most still go on at their word, none without an outcome.
def outcomes():
    log = sc.text(A, "taskwright")
    return log.count(" runs"), log.count("within the bound")


check(wait_for(lambda: sum(outcomes()) >= len(burst), 20) and
      outcomes()[0] > len(burst) // 2,
      "each start went on at its connector's word: %s runs, %s at the bound" % outcomes())
sc.stop_all()
if os.environ.get("KEEP_LOGS"):
    print(la[-6000:])
    print(lb[-3000:])
sys.exit(verdict())
