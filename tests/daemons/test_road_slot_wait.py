"""A task queued behind a storage host whose slots stay busy, on the road (taskwrights,
linkwrights, the real filewright and vaultwright, tasks from `standin admin` lines): host 502
serves one task at a time (SERVER_PARALLELISM 1) and the group's wait for a slot is shortened
to a few seconds here (`care slotwait`).

501's backup, paced to outlast that wait, holds 502's only slot; 503's backup, queued behind
it, is never handed to 503 (its connector would wait at the pairing for a host that cannot
come) and ends failed once 502 has taken no task for the wait, its reason naming host 502 and
its busy slots, while 501's backup goes on to done. Once the slot is free, 503's next backup
ends done."""

import math
import os
import sys
import time

from kelnotest import waits  # noqa: E402
from roadscene import A, B, R, RoadScene, check, make_tree, verdict, wait_for  # noqa: E402
from twscene import write_list  # noqa: E402

W = waits()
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
sc.stop_all()
sc.stop()
sys.exit(verdict())
