"""The fault sweep of the road: for each system call that the workers of a backup and a restore
make (the file layer's write, fsync and rename, the socket calls, the preloaded read and open)
and each worker that makes it (host 501's filewright, host 502's vaultwright), the fault is
armed at its n-th call for n = 1, 2, 3 ... until a run meets no fault. A run is one small backup
(its big file changed, so that it sends blocks) and one restore with the fault armed in the
worker's host, then, the fault gone, the next backup and a restore. A run is sound when:
- each task with the fault ends, done or failed with a reason;
- nothing is counted that is not on the storage's disk: every block recorded stored has its
  file, every block file is recorded stored once the storage's upkeep has run, the storage's
  used space is the bytes of its block files, and no partial block is left;
- a restore done with the fault gives every file whole: each as the last backup done or the
  one under way left it (bytes, times, modes);
- the next backup is done and its restore gives the source back identical.
Every point tried is a separate run of the same scene (the stand-ins, the two hosts and their
taskwrights, restarted with the fault in their environment and again without it)."""

import datetime
import os
import shutil
import sqlite3
import time

from faultroad import (A, B, FAULT_END_BOUND as END_BOUND, GONE_BOUND, SID, FaultRoad,  # noqa
                       RoadScene, check)
from roadscene import block_bytes, tree  # noqa: E402
from workerscene import syscall_fault  # noqa: E402

# The calls of the road the sweep arms, each with the error it fails with: a file call with an
# error of the disk, a socket call with that of a connection, the preloaded calls with an
# unreadable file and a process out of descriptors.
CALLS = (
    ("write", "EIO"), ("fsync", "EIO"), ("rename", "EIO"),
    ("recv", "ECONNRESET"), ("send", "ECONNRESET"), ("sendmsg", "ECONNRESET"),
    ("sendto", "ECONNRESET"), ("accept", "EMFILE"), ("connect", "ECONNREFUSED"),
    ("read", "EIO"), ("open", "EMFILE"),
)
FILE_CALLS = ("write", "fsync", "rename")
PRELOADED = ("read", "open")
# The workers of the road, on their hosts.
SIDES = ((A, "filewright"), (B, "vaultwright"))
# The small backup's big file.
SMALL = 200000
# The stand-ins' lifetime in a sweep's scene (seconds).
LIFETIME = 12 * 3600


# The day's share that `make check` runs (test_road_fault_sweep.py): one call a day, in turn,
# and of that call a budget of points in each worker, so that the day stays a few minutes on
# two busy cores. A point (its faulted backup and restore, then the next two tasks) takes 20 to
# 60 s there, and a call's every point in both workers is too long a day: sendmsg reaches 24
# points in filewright and some 34 in vaultwright (over 22 min on two cores), read more than 25
# in each. Every fifth point, eight at most, took sendmsg 8 min on two busy cores: the share is
# a little smaller. The day tries every DAY_STRIDE-th point from an offset that turns each
# time the call comes round (n = 1, 1 + DAY_STRIDE, ... the first time, n = 2, 2 + DAY_STRIDE,
# ... the next), DAY_POINTS of them at most, until a point meets no fault: every point up to
# DAY_STRIDE * DAY_POINTS is tried once in DAY_STRIDE rounds of the calls (DAY_STRIDE *
# len(CALLS) days), and each day's points reach from the task's first calls to its last. A
# worker that still met its fault at the budget's last point says "stopped early";
# scripts/fault-sweep runs every point of every call.
DAY_STRIDE = 6
DAY_POINTS = 7


def day_share(day=None):
    """The share of the sweep that `make check` tries on that day (today by default): the call,
    its first point and the stride between its points."""
    ordinal = (day or datetime.date.today()).toordinal()
    rounds = ordinal // len(CALLS)
    return CALLS[ordinal % len(CALLS)][0], 1 + rounds % DAY_STRIDE, DAY_STRIDE


def fault_lines(app, program):
    """The lines of the host's logs that say a fault fired in that program: the program's own
    log (the file layer's and the socket table's hooks) and the preloaded library's
    (log/syscall_fault.log, which names the program)."""
    found = []
    logdir = os.path.join(app, "log")
    for name in sorted(os.listdir(logdir)) if os.path.isdir(logdir) else []:
        own = name.startswith(program)
        with open(os.path.join(logdir, name), errors="replace") as f:
            found += [l.strip() for l in f
                      if (own and "Test hook: this" in l) or
                      (l.startswith("fired ") and " %s pid " % program in l)]
    return found


class Sweep:
    """One scene for the sweep of a call: the road of faultroad.py with a small tree."""

    def __init__(self, say=print):
        self.say = say
        self.sc = RoadScene()
        # Every point of a call, some hundreds of tasks: the stand-ins live as long.
        self.sc.lifetime = LIFETIME
        self.road = FaultRoad(self.sc, big=SMALL)
        self.road.start()
        self.runs = 0
        # The source as the last backup done left it.
        self.backed = self.snapshot()
        self.clean("the first backup")

    def stop(self):
        self.sc.stop_all()
        self.sc.stop()

    def snapshot(self):
        self.runs += 1
        path = os.path.join(self.sc.root, "backed%d" % self.runs)
        shutil.copytree(self.road.src, path)
        return path

    def env(self, call, err, n, program):
        where = self.sc.root
        spec = "%s:%d:%s:%s:%s" % (call, n, err, "" if call not in FILE_CALLS + PRELOADED
                                   else where, program)
        if call in PRELOADED:
            return syscall_fault(spec)
        return {"KELNO_FAULT": spec}

    def restart(self, host, env=None):
        sc = self.sc
        sc.stop_tw(sc.tws[host])
        sc.start_tw(host, env)

    def task(self, kind, fresh=False):
        """A backup (its big file changed with fresh) or a restore into a folder of its own:
        (task id, end state, the folder restored into)."""
        sc, road = self.sc, self.road
        redir = None
        if kind == "backup":
            tid = road.backup(fresh=fresh)
        else:
            road.restores += 1
            redir = os.path.join(sc.root, "restored%d" % road.restores)
            os.mkdir(redir)
            tid = road.restore(redir)
        return tid, sc.wait_state(tid, END_BOUND), redir

    def clean(self, what):
        """A backup and a restore without a fault: the problems found."""
        sc, road = self.sc, self.road
        bad = []
        tid, state, _ = self.task("backup")
        if state != "done":
            bad.append("%s: the backup is not done: %s" % (what, sc.told(tid)))
        else:
            self.backed = self.snapshot()
        rid, state, redir = self.task("restore")
        if state != "done":
            bad.append("%s: the restore is not done: %s" % (what, sc.told(rid)))
        else:
            diff = whole(redir + road.src, (road.src,))
            if diff:
                bad.append("%s: the restored tree is not the source's: %s" % (what, diff))
        return bad

    def disk(self, what, short_ok=False):
        """Nothing counted that is not on the storage's disk, once the storage's upkeep after
        the tasks has run: the problems found. With short_ok, a used space short of the block
        files (bytes not counted, which the storage's next check recounts) is said, not a
        problem."""
        road = self.road
        bad = []
        end = time.monotonic() + GONE_BOUND
        while road.block_snids() != stored_snids(self.sc.db) and time.monotonic() < end:
            time.sleep(0.3)
        files, stored = road.block_snids(), stored_snids(self.sc.db)
        if stored - files:
            bad.append("%s: blocks recorded stored without their file: %s"
                       % (what, sorted(stored - files)[:20]))
        if files - stored:
            bad.append("%s: block files not recorded stored: %s"
                       % (what, sorted(files - stored)[:20]))
        if road.incoming():
            bad.append("%s: partial blocks left: %s" % (what, road.incoming()))
        # The workers have ended: the storage's record holds what they counted.
        used, (size, count) = self.sc.used(B, SID), block_bytes(road.store)
        if used is not None and used < size and short_ok:
            self.say("    note: %s: used space %d short of the block files' %d bytes (%d)"
                     % (what, used, size, count))
        elif used != size:
            bad.append("%s: used space %s, block files %d bytes (%d)" % (what, used, size, count))
        return bad

    def point(self, call, err, host, program, n):
        """One run with the fault at the n-th call: (whether the fault fired, the problems
        found, the end of each faulted task)."""
        sc, road = self.sc, self.road
        app = sc.app(host)
        # The lines said before, each with its time and process: a log turned over since
        # leaves fewer lines, never a new one.
        before = set(fault_lines(app, program))
        src_before = self.snapshot()
        self.laps = []
        self.lap()
        self.restart(host, self.env(call, err, n, program))
        bad = []
        ends = []
        tid, state, _ = self.task("backup", fresh=True)
        bad += judge_end(sc, tid, "backup")
        ends.append(state)
        if state == "done":
            self.backed = self.snapshot()
        rid, state, redir = self.task("restore")
        bad += judge_end(sc, rid, "restore")
        ends.append(state)
        if state == "done":
            diff = whole(redir + road.src, (self.backed, road.src, src_before))
            if diff:
                bad.append("restore done with the fault: %s" % diff)
        fired = any(l not in before for l in fault_lines(app, program))
        if not fired and ends != ["done", "done"]:
            bad.append("a task ended %s though no fault fired" % "/".join(ends))
        self.lap("faulted tasks")
        self.restart(host)
        road.workers_gone(GONE_BOUND)
        bad += self.disk("after the fault", short_ok=True)
        self.lap("ended")
        bad += self.clean("the next tasks")
        self.lap("next tasks")
        bad += self.disk("after the next tasks")
        self.lap("judged")
        return fired, bad, ends

    def lap(self, what=None):
        """The time since the last lap, named what (none: the start)."""
        now = time.monotonic()
        if what:
            self.laps.append("%s %.1f s" % (what, now - self.last))
        self.last = now

    def sweep(self, call, err, host, program, most=None, first=1, stride=1):
        """The points first, first + stride, ... of the call in that program (every point by
        default), until a run meets no fault (or after `most` points): a summary dict."""
        points, unsound, ends = 0, [], {}
        fired = True
        while most is None or points < most:
            n = first + points * stride
            start = time.monotonic()
            fired, bad, states = self.point(call, err, host, program, n)
            points += 1
            key = "/".join(states)
            ends[key] = ends.get(key, 0) + 1
            self.say("  %s %s n=%d: %s, tasks %s, %.1f s (%s)%s" % (
                call, program, n, "fired" if fired else "no fault met", key,
                time.monotonic() - start, ", ".join(self.laps),
                "".join("\n    UNSOUND " + b for b in bad)))
            if bad:
                unsound.append((n, bad))
            if not fired:
                break
        return {"call": call, "program": program, "points": points, "unsound": unsound,
                "ends": ends, "reached_end": not fired, "first": first, "stride": stride}


def judge_end(sc, tid, kind):
    """A task with a fault ends, done or failed with its reason."""
    kv, _ = sc.show(tid)
    state = kv.get("STATE")
    if state not in ("done", "failed"):
        return ["the %s has not ended within %d s: %s" % (kind, END_BOUND, sc.told(tid))]
    if state == "failed" and not kv.get("REASON"):
        return ["the %s failed without a reason: %s" % (kind, sc.told(tid))]
    return []


def stored_snids(db_path):
    db = sqlite3.connect("file:%s?mode=ro" % db_path, uri=True, timeout=30)
    try:
        return {r[0] for r in db.execute(
            "SELECT snid FROM blocks WHERE storage = ? AND stored = 1", (SID,))}
    finally:
        db.close()


def whole(restored, versions):
    """None when the restored tree holds every entry of the versions and each file is whole as
    one of them has it (bytes, size, mode, time to the second), else the first problem."""
    got = tree(restored) if os.path.isdir(restored) else {}
    trees = [tree(v) for v in versions]
    for rel in sorted(set().union(*trees)):
        if rel == ".":
            continue
        if rel not in got:
            return "%s is missing" % rel
        x = got[rel]
        differs = [differences(t.get(rel), x) for t in trees]
        if all(differs):
            return "%s is none of the versions backed up: %s" % (rel, "; ".join(
                "%s: %s" % (os.path.basename(v), d) for v, d in zip(versions, differs)))
    return None


def differences(want, got):
    """What differs between an entry as backed up and as restored (tree()'s tuples): words,
    empty when nothing does."""
    if want is None:
        return "no such entry"
    out = []
    if want[0] != got[0]:
        out.append("a %s, not a %s" % (got[0], want[0]))
    if want[1] != got[1] or want[3] != got[3]:
        out.append("bytes (%d, %d backed up)" % (got[1], want[1]))
    if want[4] != got[4]:
        out.append("mode %o (%o)" % (got[4], want[4]))
    if want[2] // 10**9 != got[2] // 10**9:
        out.append("time %d (%d)" % (got[2] // 10**9, want[2] // 10**9))
    return ", ".join(out)


def sweep_calls(calls, most=None, say=print, first=1, stride=1):
    """Sweeps each call of `calls` in each worker (the points first, first + stride, ...; most
    of them at most): the summaries, one per call and worker."""
    errs = dict(CALLS)
    out = []
    for call in calls:
        for host, program in SIDES:
            if call in PRELOADED and os.environ.get("KELNO_SANITIZED"):
                continue
            sw = Sweep(say)
            try:
                out.append(sw.sweep(call, errs[call], host, program, most, first, stride))
            finally:
                sw.stop()
    return out


def line(summary):
    """The one line of a call's sweep in a worker."""
    s = summary
    ends = ", ".join("%s %d" % kv for kv in sorted(s["ends"].items()))
    which = "" if s["stride"] == 1 else " (n = %d, %d, ...)" % (s["first"],
                                                                 s["first"] + s["stride"])
    return "%-8s %-12s %3d points%s%s (%s); unsound %d%s" % (
        s["call"], s["program"], s["points"], which,
        "" if s["reached_end"] else " (stopped early)",
        ends, len(s["unsound"]),
        ": n=" + ",".join(str(n) for n, _ in s["unsound"]) if s["unsound"] else "")


def judged(summaries):
    """Each call's sweep judged: every point it reached is sound."""
    for s in summaries:
        check(not s["unsound"], "%s in %s: every point ends sound: %s"
              % (s["call"], s["program"], s["unsound"]))
    return summaries
