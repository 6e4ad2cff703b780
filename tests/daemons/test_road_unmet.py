"""Tasks whose connectors end without starting them, on the road (taskwrights, linkwrights,
bridgewright, the real filewright and vaultwright, tasks from `standin admin` lines); host 502
serves one task at a time. The stand-ins fail such a task with its reason and hand out the
next, as the outside servers do; none stays "open" with nothing running for it:
- 501's linkwright killed with signal 9 while the two connectors climb their ladder (their
  private ports announced wrong, so no attempt meets): the rendezvous server ends 502's
  pairing, its linkwright gives up before its next attempt (not after the whole ladder) and
  frees 502's only slot; the task fails naming 501's connector, and the next backup, added at
  once while 502's slot is still held, is handed out once it is free and ends done;
- a pair that cannot meet directly (both hosts behind routers that pick new ports, NAT type 2):
  both connectors end at once; without a host that can relay, the task fails with that reason;
- the same with relay host 503 in the group (open, NAT type 4): the direct task fails naming
  the relay task the stand-in handed the pair, which ends done through 503's bridgewright; a
  restore takes the same road and gives the tree back (bytes, times, modes);
- a relayed task whose relay cannot reach the storage host: once the initiator's end finds no
  partner, the relay's leg and the storage host's connector are told and give up; the task
  fails within the pairing wait and an attempt or two, not after the whole ladder."""

import os
import signal
import sys
import time

from kelnolog import Log, wait_logged  # noqa: E402
from kelnotest import held_port, waits  # noqa: E402
from roadscene import (A, B, R, RoadScene, check, check_task_ended, make_tree,  # noqa
                       same_tree, settled_used, verdict, wait_for)
from twscene import write_list  # noqa: E402

W = waits()
# A pair's end: both ends come within the pairing wait (a busy machine may bring the second
# late), then an attempt.
PAIRED = W["YB_WAIT_PAIRING"] + W["YB_WAIT_CONN_SHORT"]
sc = RoadScene()
sc.setup((A, B, R))
sc.storage(302, B)
src = make_tree(os.path.join(sc.app(A), "data", "Documents"))
for h in (A, B, R):
    sc.install(h)
write_list(os.path.join(sc.app(B), "conf", "kelno.pref"), {"SERVER_PARALLELISM": 1})


def connectors(*hosts):
    return {(h, n): sc.pids(h, n) for h in hosts for n in ("linkwright", "bridgewright")
            if sc.pids(h, n)}


def reason(tid):
    return sc.show(tid)[0].get("REASON", "")


# 1. A connector killed in the ladder.
nowhere = held_port()
sc.must("host", "set", A, "PRIVATE_PORT=%d" % nowhere)
sc.must("host", "set", B, "PRIVATE_PORT=%d" % nowhere)
tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
for h in (B, A):
    sc.start_tw(h)
# Both connectors climb their ladder (handed the task, then paired).
wait_logged(sc, [Log(sc.app(h), "linkwright") for h in (A, B)], "Same public address",
            W["YB_WAIT_PEER_IDLE"])
killed = sc.pids(A, "linkwright")
check(len(killed) == 1, "501's linkwright: %s" % killed)
for pid in killed:
    os.kill(pid, signal.SIGKILL)
# The next backup comes at once, while 502's connector still holds its only slot.
for h in (A, B):
    sc.must("host", "set", h, "PRIVATE_PORT=%d" % (sc.tw_ports[h] + 1))
nid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
check(wait_for(lambda: not sc.pids(B, "linkwright"), 90),
      "502's connector gives up long before the end of its ladder:\n%s"
      % sc.text(B, "linkwright")[-2000:])
check("The rendezvous server ended the pairing" in sc.text(B, "linkwright"),
      "502's connector gave up on the rendezvous server's word")
check(sc.wait_state(tid, 30) == "failed" and "connector of host %d" % A in reason(tid),
      "the task fails naming 501's connector: %s" % (sc.show(tid),))
check(sc.wait_state(nid) == "done", "the next backup ends done: %s" % (sc.show(nid),))

# 2. Two hosts that cannot meet directly, no host to relay (503's taskwright does not run).
for h, ip in ((A, "127.0.0.2"), (B, "127.0.0.3"), (R, "127.0.0.4")):
    sc.must("host", "set", h, "PUBLIC_IP=" + ip, "NP=%d" % (4 if h == R else 2))
uid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
check(sc.wait_state(uid, PAIRED) == "failed", "the unmet task fails: %s" % sc.told(uid))
why = reason(uid)
check("could not meet directly" in why and "NAT types 2 and 2" in why and "no host" in why,
      "its reason says why and that nobody can relay: %s" % why)
check(not sc.show(uid)[0].get("RELAY_TASK"), "no relay task")
check_task_ended(sc, uid, (A, B), "the unmet task: ")
check(wait_for(lambda: not connectors(A, B), 30), "no connector left: %s" % connectors(A, B))

# 3. The same with relay host 503 in the group: the stand-in hands the pair a relay task.
sc.start_tw(R)
check(wait_for(lambda: sc.sent("RDVS_PEER_REGISTER", R), 60), "503 registered as a peer")
redir = os.path.join(sc.root, "restored")
os.mkdir(redir)
for kind, args in (("backup", ("%d:%s" % (A, src), 302)),
                   ("restore", (A, 302, "REDIR=" + redir))):
    did = sc.task(kind, 7, *args)
    check(sc.wait_state(did, PAIRED) == "failed", "%s: the direct task fails: %s"
          % (kind, sc.told(did)))
    check_task_ended(sc, did, (A, B), "%s, direct: " % kind)
    rid = sc.show(did)[0].get("RELAY_TASK")
    check(rid and "handed to relay host %d as task %s" % (R, rid) in reason(did),
          "%s: it names the relay task it was handed on to: %s" % (kind, reason(did)))
    if rid:
        kv = sc.show(rid)[0]
        check(kv.get("RELAY") == str(R) and kv.get("KIND") == kind,
              "%s: the relay task is the same work through 503: %s" % (kind, kv))
        check(sc.wait_state(rid) == "done", "%s: the relay task ends done: %s"
              % (kind, sc.told(rid)))
        check_task_ended(sc, rid, (A, B, R), "%s, relayed: " % kind)
check(sc.text(R, "bridgewright").count("Relaying task") >= 2, "503's bridgewright relayed both")
diff = same_tree(src, redir + src)
check(diff is None, "the tree restored through the relay is the source's: %s" % diff)
store = os.path.join(sc.root, "store%d" % B)
used, size, count = settled_used(sc, B, 302, store)
check(used == size, "used space %s = %d bytes of %d block files" % (used, size, count))
check(wait_for(lambda: not connectors(A, B, R), 30), "no connector left: %s"
      % connectors(A, B, R))

# 4. A relayed task whose relay cannot reach the storage host (every private port announced
# wrong, the hosts on public addresses of their own: no attempt meets): the initiator's end
# finds no partner within the pairing wait, and the rendezvous server tells the relay's leg
# and the storage host's connector, which give up before their next attempt instead of
# climbing the whole ladder; the task fails naming the end that found no peer, the storage
# host's slot is free and the next relayed backup ends done.
for h in (A, B, R):
    sc.must("host", "set", h, "NP=1", "PRIVATE_PORT=%d" % nowhere)
start = time.monotonic()
vid = sc.task("backup", 7, "%d:%s" % (A, src), 302, "VIA=%d" % R)
check(wait_for(lambda: sc.pids(B, "linkwright") and sc.pids(R, "bridgewright"), 60),
      "the relay's leg and the storage host's connector climb their ladder")
# The initiator's pairing wait, then the attempt in progress on the other ends and the
# rendezvous server's look at the ends that left.
bound = sc.pair_wait + 2 * W["YB_WAIT_CONN_SHORT"]
check(wait_for(lambda: not connectors(A, B, R), bound + W["YB_WAIT_CONN_SHORT"]),
      "no connector left of the unmet relayed task: %s\n%s" % (connectors(A, B, R),
                                                               sc.text(B, "linkwright")[-2000:]))
state = sc.wait_state(vid, 30)
took = time.monotonic() - start
print("[unmet relay] task %s after %.1f s: %s" % (state, took, reason(vid)), flush=True)
check(state == "failed" and "found no peer" in reason(vid),
      "the unmet relayed task fails saying why: %s" % (sc.show(vid),))
check(took < bound + W["YB_WAIT_CONN_SHORT"], "it ends within %d s, not after the whole "
      "ladder: %.1f s" % (bound + W["YB_WAIT_CONN_SHORT"], took))
check("The rendezvous server ended the pairing" in sc.text(B, "linkwright"),
      "502's connector gave up on the rendezvous server's word")
for h in (A, B, R):
    sc.must("host", "set", h, "PRIVATE_PORT=%d" % (sc.tw_ports[h] + 1))
nid = sc.task("backup", 7, "%d:%s" % (A, src), 302, "VIA=%d" % R)
check(sc.wait_state(nid) == "done", "the next relayed backup ends done: %s" % (sc.show(nid),))
sc.stop_all()
sc.stop()
sys.exit(verdict())
