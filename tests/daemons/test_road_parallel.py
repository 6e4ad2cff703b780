"""Five hosts back up at once onto one storage whose host serves three tasks at a time
(SERVER_PARALLELISM 3), on the road (taskwrights, linkwrights, the real filewright and
vaultwright, tasks from `standin admin` lines), then each host's tree is restored, the restores
queued at once too. The hosts share one data key, so a block of one host's file given to
another would decrypt: only the records keep the trees apart. Each source sends at a limit
that makes its backup last clearly longer than the pairing wait: the two backups queued behind
the three running ones wait for a slot longer than any end waits at the pairing.

Checked: the backups ran at once (their blocks land interleaved), three at most on the
storage host, and the queued ones waited for a slot longer than the pairing wait; every backup
is done (a queued one is not failed while it waits, its initiator is handed it once the storage
host has taken it); no
number was given twice (the successful block answers of the five tasks are as many as the
storage's block files and its stored records, every block file is a stored record and every
record a block file); each restore is done and identical to its tree (bytes, times, modes); the
storage's used space equals its block files. The group and rendezvous roles' descriptors are
the same after the restores as after the backups (none kept per task)."""

import math
import os
import random
import sqlite3
import sys
import time

from roadscene import (B, PAST, RoadScene, check, same_tree, settled_used,  # noqa: E402
                       verdict, wait_for)
from kelnoproc import procs  # noqa: E402
from kelnotest import waits  # noqa: E402
from twscene import write_list  # noqa: E402

SID = 302
INITIATORS = (501, 503, 504, 505, 506)
MODES = (0o644, 0o600, 0o640, 0o755)
SLOTS = 3
W = waits()
# How long each backup sends: clearly longer than the pairing wait (the scene's, and the
# rendezvous server's own), so that the backups queued behind the running ones wait for a slot
# longer than any end would wait for its partner.
PACE = 5 * W["YB_WAIT_PAIRING"] // 4


def make_tree(root, seed):
    """A tree of its own per host: 24 files of 1 to 40 KiB in three folders, one of 1 MiB,
    various modes, fixed times in the past."""
    rng = random.Random(seed)
    for i in range(25):
        rel = os.path.join("d%d" % (i % 3), "f%02d.bin" % i) if i else "big.bin"
        p = os.path.join(root, rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(rng.randbytes(1 << 20 if not i else rng.randint(1024, 40960)))
        os.chmod(p, MODES[i % len(MODES)])
        os.utime(p, (PAST + 100 * i + seed, PAST + 100 * i + seed))
    for i, rel in enumerate(["d0", "d1", "d2", ""]):
        p = os.path.join(root, rel) if rel else root
        os.utime(p, (PAST - 10 * i, PAST - 10 * i))
    return root


def rows(sc, sql, *args):
    db = sqlite3.connect("file:%s?mode=ro" % sc.db, uri=True, timeout=30)
    try:
        return db.execute(sql, args).fetchall()
    finally:
        db.close()


def block_snids(sc, by_time=False):
    """The block numbers of the storage's block files; by_time: in the order they landed."""
    top = os.path.join(sc.root, "store%d" % B, "backup", "%x" % 7, "%x" % SID)
    out = []
    for dirpath, dirs, files in os.walk(top):
        for name in files:
            path = os.path.join(dirpath, name)
            out.append((os.stat(path).st_mtime_ns,
                        int(os.path.relpath(path, top).replace(os.sep, ""))))
    return [snid for _, snid in (sorted(out) if by_time else out)]


def role_process(role):
    return [p for p in sc.procs if role in p.args and p.poll() is None][0]


def children(role):
    """(pid, state) of each child of a role process of the scene (the group role's task
    drivers; state b"Z" once it ended and is not yet reaped). Found by their parent's pid: the
    role starts each from the thread of the session it hands over, and a thread's own list of
    children names only those it started."""
    parent = str(role_process(role).pid).encode()
    # The state and the parent pid, the first fields after the program's name.
    fields = ((pid, st[st.rindex(b")") + 2:].split()) for pid, st in procs(None, "stat"))
    return [(pid, f[0]) for pid, f in fields if f[1] == parent]


def descriptors(role):
    """What the open descriptors of a role process of the scene are, but its sockets (the
    hosts' sessions come and go): files, process descriptors, event objects; and its children
    that ended and were not reaped."""
    pid = role_process(role).pid
    fds = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except FileNotFoundError:
            continue
        if not target.startswith("socket:"):
            fds.append(target.split("/")[-1] if "/" in target else target)
    return sorted(fds), sum(1 for _, state in children(role) if state == b"Z")


sc = RoadScene()
sc.setup((B,) + INITIATORS)
sc.storage(SID, B)
trees = {h: make_tree(os.path.join(sc.app(h), "data", "Documents"), h) for h in INITIATORS}
for h in (B,) + INITIATORS:
    sc.install(h)
write_list(os.path.join(sc.app(B), "conf", "kelno.pref"), {"SERVER_PARALLELISM": SLOTS})


def tree_bytes(root):
    return sum(os.path.getsize(os.path.join(d, n)) for d, _, names in os.walk(root)
               for n in names)


# Each source sends at a limit (kbit/s) that makes its backup last PACE seconds however fast
# or busy the machine: the backups overlap, their blocks' numbers interleave, and the queued
# ones wait for a slot.
for h in INITIATORS:
    with open(os.path.join(sc.app(h), "conf", "client.conf"), "a") as f:
        f.write("KELNO_UPLOAD_SPEED %d\n" % math.ceil(tree_bytes(trees[h]) * 8 / 1024 / PACE))
backups = {h: sc.task("backup", 7, "%d:%s" % (h, trees[h]), SID) for h in INITIATORS}
start = time.monotonic()
for h in (B,) + INITIATORS:
    sc.start_tw(h)

# The backups' ends, and the most connectors the storage host ran at once, looked at until
# every backup ended: two rounds of paced backups behind the slots, and a margin of one.
ended, most = {}, 0
bound = (math.ceil(len(INITIATORS) / SLOTS) + 1) * PACE
while len(ended) < len(backups) and time.monotonic() - start < bound:
    # The tasks the storage host's connectors run (their command line names the task).
    most = max(most, len({p[3][4] for p in sc.processes(B)
                          if p[2] == "linkwright" and len(p[3]) > 4}))
    for h, t in backups.items():
        if h not in ended and sc.state(t) in ("done", "failed"):
            ended[h] = time.monotonic() - start
    time.sleep(0.2)
states = {h: sc.state(t) for h, t in backups.items()}
check(all(s == "done" for s in states.values()), "every backup ends done: %s %s" % (
    states, {h: sc.show(t)[0].get("REASON") for h, t in backups.items() if states[h] != "done"}))
check(most == SLOTS, "the storage host ran %d tasks at most at once, its slots (%d)"
      % (most, SLOTS))
first = min(ended.values(), default=0)
print("[parallel] backups ended after (s): %s" % {h: round(e) for h, e in ended.items()},
      flush=True)
check(first > W["YB_WAIT_PAIRING"], "the queued backups waited for a slot longer than the "
      "pairing wait (%d s): the first backup ended after %.0f s" % (W["YB_WAIT_PAIRING"], first))
# The blocks' numbers are given a round of a task at a time: the blocks' landing on the storage
# shows the backups running at once.
task_of = dict(rows(sc, "SELECT snid, task FROM blocks WHERE storage = ?", SID))
order = [task_of.get(snid) for snid in block_snids(sc, by_time=True)]
changes = sum(1 for a, b in zip(order, order[1:]) if a != b)
check(changes > len(INITIATORS) - 1, "the backups ran at once: their blocks landed interleaved "
      "(%d changes of task along the landing order)" % changes)
answered = sum(sum(a.count("DORV_BKP_EXEC i4:0\t") for a in sc.show(t)[1])
               for t in backups.values())
stored = [r[0] for r in rows(sc, "SELECT snid FROM blocks WHERE storage = ? AND stored = 1", SID)]
files = block_snids(sc)
check(answered == len(stored) == len(files) == 5 * (25 + 25 + 4),
      "one block file and one stored record per successful answer: %d answers, %d records, "
      "%d files" % (answered, len(stored), len(files)))
check(sorted(files) == sorted(stored), "every block file is a stored record and every record a "
      "block file: %s" % sorted(set(files) ^ set(stored)))


def quiet_descriptors(role, bound=60):
    """The role's descriptors at a moment it serves nothing: no child of its before or after
    the read, and two such reads alike. The role holds a process descriptor of each driver
    until its child watch reaps it, a moment after its end, and the driver's hand-over block
    while the hand-over runs: a read that falls then is not the role's own. A role that never
    comes quiet (a child it never reaps) is read as it is once the bound is over."""
    end = time.monotonic() + bound
    last = None
    while time.monotonic() < end:
        if not children(role):
            now = descriptors(role)
            if not children(role):
                if now == last:
                    return now
                last = now
        time.sleep(0.05)
    return descriptors(role)


def settled_descriptors():
    """The roles' descriptors once the tasks' connectors and drivers have ended (a driver's
    session ends at the latest when its peer has been silent for the idle wait, then closes)."""
    check(wait_for(lambda: not any(sc.pids(h, "linkwright") for h in (B,) + INITIATORS) and
                   not [c for c in children("group") if c[1] != b"Z"],
                   waits()["YB_WAIT_PEER_IDLE"] + waits()["YB_WAIT_TLS_CLOSE"]),
          "the tasks' connectors and drivers ended")
    return {role: quiet_descriptors(role) for role in ("group", "rendezvous")}


fds = settled_descriptors()

redirs = {h: os.path.join(sc.root, "restored%d" % h) for h in INITIATORS}
restores = {}
for h in INITIATORS:
    os.mkdir(redirs[h])
    restores[h] = sc.task("restore", 7, h, SID, "REDIR=" + redirs[h])
states = {h: sc.wait_state(t, bound) for h, t in restores.items()}
check(all(s == "done" for s in states.values()), "every restore ends done: %s" % {
    h: sc.told(t) if states[h] != "done" else "done" for h, t in restores.items()})
for h in INITIATORS:
    diff = same_tree(trees[h], redirs[h] + trees[h])
    check(diff is None, "host %d's tree restored identical: %s" % (h, diff))
used, size, count = settled_used(sc, B, SID, os.path.join(sc.root, "store%d" % B))
check(used == size and count == len(files), "used space %s = %d bytes of %d block files"
      % (used, size, count))
after = settled_descriptors()
check(all(after[r] == fds[r] and not after[r][1] for r in fds),
      "the roles keep nothing per task (descriptors but sockets, children not reaped): %s after "
      "the backups, %s after the restores" % (fds, after))
sc.stop_all()
sc.stop()
sys.exit(verdict())
