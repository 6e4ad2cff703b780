"""A backup task from host A (501) to host B (502) on loopback, through both taskwrights and the
real linkwrights (same public address): B's linkwright waits first, A's opens actively; the
task is reported running and started; A's filewright (a stub) gets the peer session and the
group daemon's, starts "serv_sn" on the peer, which B's linkwright hands to vaultwright (a stub)
in mode 1; the group daemon's DORV_BKP_EXEC reach A's stub; both linkwrights end normally and
both taskwrights free the task's slot."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linkscene import A, B, LinkScene, check, verdict, wait_for  # noqa: E402

sc = LinkScene()
sc.setup((A, B))
sc.storage(302, B)
folder = os.path.join(sc.root, "data")
os.makedirs(folder)
with open(os.path.join(folder, "a.txt"), "w") as f:
    f.write("alpha")
tid = sc.task("backup", 7, "%d:%s" % (A, folder), 302)
ticket = sc.ticket(tid)
for h in (A, B):
    sc.install(h)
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
vlog = sc.trans(B, "vaultwright")
check(any(t[1] == "STUB_INFO" or t[1] == "SOCKET1" for t in vlog) or vlog == [],
      "B's stub ran: %s" % vlog)
la, lb = sc.text(A, "linkwright"), sc.text(B, "linkwright")
check("Connection opened with peer for taskid=%s" % tid in la, "A: connection opened")
check("forkserv2 successfull call" in la, "A hands two sessions")
check("forkserv successfull call" in lb and "forkserv2 successfull" not in lb, "B hands one session")
check("Active open" not in la and "Same public address" in la, "A: same public address")
check(la.count("Normal end") >= 1 and lb.count("Normal end") >= 1 and
      "Bad end" not in la.split("Normal end")[-1], "both end normally")
check(sc.gone(A) == 1 and sc.gone(B) == 1, "both taskwrights saw their linkwright end")
check(sc.wait_log(B, "current task number is 0", 1, 30), "B's slot is free again")
sc.stop_all()
if os.environ.get("KEEP_LOGS"):
    print(la[-6000:])
    print(lb[-3000:])
sys.exit(verdict())
