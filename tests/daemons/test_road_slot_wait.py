"""A task queued behind a storage host whose slots stay busy, on the road (taskwrights,
linkwrights, the real filewright and vaultwright, tasks from `standin admin` lines): host 502
serves one task at a time (SERVER_PARALLELISM 1) and the group's wait for a slot is shortened
to a few seconds here (`care slotwait`).

501's backup, paced to outlast that wait, holds 502's only slot; 503's backup, queued behind
it, is never handed to 503 (its connector would wait at the pairing for a host that cannot
come) and ends failed once 502 has taken no task for the wait, its reason naming host 502 and
its busy slots, while 501's backup goes on to done. Once the slot is free, 503's next backup
ends done.

A check made stale by that wait: 503's next backup, queued behind 501's (its storage checked
when it was queued), waits for the slot while 503's block files on 302 are lost. Once 502 takes
it, the storage is checked again before 503 is handed it: the backup sends the lost files again
and 503's restore is its tree."""

import math
import os
import sys
import time

from kelnotest import waits  # noqa: E402
from roadscene import (A, B, R, RoadScene, check, make_tree, same_tree, verdict,  # noqa: E402
                       wait_for)
from twscene import write_list  # noqa: E402

W = waits()
# The group server's slot wait (YB_WAIT_TASK_SLOT, half an hour) is what the scene tests:
# shortened, so that a queued task fails within seconds.
SLOT_WAIT = 6
# 501's backup sends for this long: the queued task's wait, and the group's looks around it.
PACE = SLOT_WAIT + 3 * W["YB_WAIT_CANDIDATE_HANDSHAKE"]

sc = RoadScene()
sc.setup((A, B, R))
sc.storage(302, B)
sc.must("care", "slotwait", SLOT_WAIT)
srcs = {h: make_tree(os.path.join(sc.app(h), "data", "Documents")) for h in (A, R)}
for h in (A, B, R):
    sc.install(h)
write_list(os.path.join(sc.app(B), "conf", "kelno.pref"), {"SERVER_PARALLELISM": 1})
size = sum(os.path.getsize(os.path.join(d, n)) for d, _, names in os.walk(srcs[A])
           for n in names)
with open(os.path.join(sc.app(A), "conf", "client.conf"), "a") as f:
    f.write("KELNO_UPLOAD_SPEED %d\n" % math.ceil(size * 8 / 1024 / PACE))


def connector_tasks(host):
    """The tasks the host's connectors run (their command line names the task)."""
    return {p[3][4].decode() for p in sc.processes(host) if p[2] == "linkwright" and len(p[3]) > 4}


first = sc.task("backup", 7, "%d:%s" % (A, srcs[A]), 302)
for h in (B, A, R):
    sc.start_tw(h)
check(wait_for(lambda: str(first) in connector_tasks(B), W["YB_WAIT_PAIRING"]),
      "502 took 501's backup into its only slot")
queued = sc.task("backup", 7, "%d:%s" % (R, srcs[R]), 302)
start = time.monotonic()
# 503's connectors, looked at until the queued task ends: it is never handed to 503.
seen = set()
bound = SLOT_WAIT + 2 * W["YB_WAIT_CANDIDATE_HANDSHAKE"]
while sc.state(queued) not in ("done", "failed") and time.monotonic() - start < bound:
    seen |= connector_tasks(R)
    time.sleep(0.2)
took = time.monotonic() - start
kv = sc.show(queued)[0]
print("[slot wait] queued task %s after %.1f s: %s" % (kv.get("STATE"), took, kv.get("REASON")),
      flush=True)
check(kv.get("STATE") == "failed" and took >= SLOT_WAIT,
      "the queued backup fails once the slot wait (%d s) is over: %s" % (SLOT_WAIT, kv))
check("host %d had no free task slot" % B in kv.get("REASON", ""),
      "its reason names the storage host and its busy slots: %s" % kv.get("REASON"))
check(str(queued) not in seen, "503 was never handed the queued task: %s" % seen)
check(sc.state(first) == "open", "501's backup still runs in the slot")
check(sc.wait_state(first, 2 * PACE) == "done", "501's backup ends done: %s" % (sc.show(first),))
again = sc.task("backup", 7, "%d:%s" % (R, srcs[R]), 302)
check(sc.wait_state(again, PACE) == "done", "503's next backup, the slot free, ends done: %s"
      % (sc.show(again),))


# 501's files all changed, so that its backup holds the slot for PACE again; the wait is long
# enough for 503's backup to be taken after it.
sc.must("care", "slotwait", 20 * PACE)
for d, _dirs, names in os.walk(srcs[A]):
    for n in names:
        os.utime(os.path.join(d, n), (time.time() - 60, time.time() - 60))
longer = sc.task("backup", 7, "%d:%s" % (A, srcs[A]), 302)
check(wait_for(lambda: str(longer) in connector_tasks(B), W["YB_WAIT_PAIRING"] + 30),
      "502 took 501's second backup into its only slot")
stale = sc.task("backup", 7, "%d:%s" % (R, srcs[R]), 302)
check(wait_for(lambda: sc.query("SELECT COUNT(*) FROM task_slot_waits WHERE task = ?",
                                stale)[0][0] > 0, PACE),
      "503's backup, its storage checked, waits for 502's slot")
check(sc.state(longer) == "open", "501's backup still holds the slot while 503's waits")
store = os.path.join(sc.root, "store%d" % B)
lost = [r[0] for r in sc.query("SELECT b.snid FROM blocks b JOIN tasks t ON t.id = b.task "
                               "WHERE b.storage = 302 AND b.stored = 1 AND t.initiator = ?", R)]
for snid in lost:
    digits = "%010d" % snid
    os.unlink(os.path.join(store, "backup", "7", "12e",
                           *[digits[i:i + 2] for i in range(0, 10, 2)]))
check(sc.wait_state(longer, 3 * PACE) == "done", "501's backup ends done: %s" % (sc.show(longer),))
check(sc.wait_state(stale, 3 * PACE) == "done", "503's backup ends done: %s" % (sc.show(stale),))
rechecks = [x.split("\t")[1:] for x in sc.must("care", "show", 302)
            if x.startswith("ORDER") and "\trecheck\t" in x]
check([w[2] for w in rechecks] == ["done"], "the storage checked again once 502 took 503's "
      "backup: %s" % rechecks)
redir = os.path.join(sc.root, "restored-503")
os.mkdir(redir)
rid = sc.task("restore", 7, R, 302, "REDIR=" + redir)
check(sc.wait_state(rid, 120) == "done", "503's restore ends done: %s" % (sc.show(rid),))
diff = same_tree(srcs[R], redir + srcs[R])
check(diff is None, "503's restore is its tree, the lost files sent again: %s" % diff)
sc.stop_all()
sc.stop()
sys.exit(verdict())
