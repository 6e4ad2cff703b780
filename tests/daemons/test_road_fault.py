"""The storage host's linkwright killed with signal 9 in the middle of a backup on the road
(taskwrights, linkwrights, the real filewright and vaultwright): the task ends failed in the
stand-in's state, never done; the storage's used space equals the bytes of its block files (no
half-written block counted); and both taskwrights gave their slots back (502 serves one task at
a time): a second backup runs to its end."""

import os
import signal
import sys

from faultroad import GONE_BOUND  # noqa: E402
from roadscene import (A, B, RoadScene, block_bytes, check, make_tree, settled_used,  # noqa
                       verdict, wait_for)
from twscene import write_list  # noqa: E402

sc = RoadScene()
sc.setup((A, B))
sc.storage(302, B)
# A source large enough (some 250 blocks) that the kill lands while blocks still arrive,
# however fast the machine: the first two landed blocks are the signal to kill.
src = make_tree(os.path.join(sc.app(A), "data", "Documents"), big=8000000)
tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
for h in (A, B):
    sc.install(h)
write_list(os.path.join(sc.app(B), "conf", "kelno.pref"), {"SERVER_PARALLELISM": 1})
for h in (B, A):
    sc.start_tw(h)

store = os.path.join(sc.root, "store%d" % B)
check(wait_for(lambda: block_bytes(store)[1] >= 2, 90), "the first blocks landed")
links = sc.pids(B, "linkwright")
workers = sc.pids(B, "vaultwright")
check(len(links) == 1 and len(workers) == 1, "502's linkwright and vaultwright: %s %s"
      % (links, workers))
os.kill(links[0], signal.SIGKILL)
check(sc.wait_state(tid) == "failed", "the task ends failed: %s" % (sc.show(tid),))
check(wait_for(lambda: not sc.pids(B, "vaultwright"), GONE_BOUND), "the orphaned worker ended")
used, size, count = settled_used(sc, B, 302, store)
check(0 < count < 200 and used == size,
      "used space %s = %d bytes of the %d block files" % (used, size, count))
check(sc.state(tid) == "failed", "still failed")

small = os.path.join(src, "letters", "2019")
tid2 = sc.task("backup", 7, "%d:%s" % (A, small), 302)
check(sc.wait_state(tid2) == "done", "a second backup runs to its end: %s" % (sc.show(tid2),))
used, size, count = settled_used(sc, B, 302, store)
check(used == size, "used space %s = %d bytes of the %d block files" % (used, size, count))
sc.stop_all()
sc.stop()
sys.exit(verdict())
