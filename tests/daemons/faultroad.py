"""What the road's fault scenes share: a backup of host 501's tree onto storage 302 of host 502
(which serves one task at a time), a fault in the middle of it, and after the fault the judge
of what is left and of what comes next: no partial block (every block file of the storage is a
block whose answer said stored, nothing left in the reception folder once a block arrived
again), the storage's used space equal to its block files, no worker left over, and a next
backup and a restore that end done with the restored tree identical to the source."""

import os
import shutil
import signal
import sqlite3
import subprocess
import time

from roadscene import (A, B, BIN, PAST, RoadScene, block_bytes, check, make_tree,  # noqa
                       same_tree, settled_used, wait_for)
from kelnolog import Log  # noqa: E402
from kelnoproc import procs, signal_all  # noqa: E402
import kelnotest  # noqa: E402
from kelnotest import waits  # noqa: E402
from twscene import write_list  # noqa: E402

SID = 302
# Upload limit of the source host's worker while a fault must land in the middle of a block
# (kbit/s): the big file's block then takes some twelve seconds to arrive. The limit holds for
# the average since the session began, so the time the task spent before the block lets part
# of it go at full speed: a fault that must land well inside the block asks for less.
SLOW = 4000
BIG = 6 * 1024 * 1024
# The preference files the road's workers read: filewright's own, and the one vaultwright
# falls back on.
PREF_FILES = ("client.conf", "dorv.conf")
# The storage's upkeep after a task: its answers to the group server.
STRAY_BOUND = 2 * waits()["YB_WAIT_SERVER"]
# A task's end after a fault of a system call: a worker whose peer went silent gives it up
# after its no-progress bound, the group server's driver after three keep-alive intervals; a
# connection's long wait between.
FAULT_END_BOUND = 3 * waits()["YB_WAIT_VALUE"] + waits()["YB_WAIT_CONN_LONG"]
# The workers and connectors of an ended task: a peer gone silent is dropped after the peer
# idle wait, then the session's close exchange.
GONE_BOUND = waits()["YB_WAIT_PEER_IDLE"] + waits()["YB_WAIT_TLS_CLOSE"]


class FaultRoad:
    """The two hosts, the storage (its path `store`, made beforehand by the caller when it
    must be a mount of its own) and the source tree; `road` is the RoadScene or a subclass."""

    def __init__(self, road, store=None, settings=None, relay=None, big=BIG):
        self.sc = sc = road
        self.store = store or os.path.join(sc.root, "store%d" % B)
        # With relay, every task goes through that host (its bridgewright).
        self.relay = relay
        self.hosts = (A, B, relay) if relay else (A, B)
        sc.setup(self.hosts, settings)
        sc.must("storage", "add", SID, 7, B, "PATH=" + self.store, "TOTALSPACE=100000000")
        self.backed_up = False
        self.big = big
        self.src = make_tree(os.path.join(sc.app(A), "data", "Documents"), big=big)
        self.restores = 0
        self.fresh = 0
        self.backed = None
        self.prefs = {}

    def start(self, installed=None):
        """Installs the hosts, then (after `installed`, given each host) starts their
        taskwrights."""
        sc = self.sc
        for h in self.hosts:
            sc.install(h)
            if installed:
                installed(h)
            # The source's worker reads client.conf; the storage's worker has no file of its
            # own and reads dorv.conf.
            for name in PREF_FILES:
                path = os.path.join(sc.app(h), "conf", name)
                self.prefs[h, name] = open(path).read() if os.path.exists(path) else ""
        # One task at a time on the storage host: a slot a fault leaves taken blocks the next.
        write_list(os.path.join(sc.app(B), "conf", "kelno.pref"), {"SERVER_PARALLELISM": 1})
        for h in self.hosts[::-1]:
            sc.start_tw(h)

    def slow(self, on, kbit=SLOW, host=A):
        """The worker of the host (the source's by default) sends at kbit/s (on) or at full
        speed."""
        extra = "KELNO_UPLOAD_SPEED %d\n" % kbit if on else ""
        # Written beside its place and renamed in, as the system writes the files its programs
        # read: a program starting meanwhile (a taskwright started again) reads the old
        # settings or the new, never an empty file.
        for name in PREF_FILES:
            path = os.path.join(self.sc.app(host), "conf", name)
            with open(path + ".new", "w") as f:
                f.write(self.prefs[host, name] + extra)
            os.replace(path + ".new", path)

    def via(self):
        return ["VIA=%d" % self.relay] if self.relay else []

    def restore(self, redir):
        return self.sc.task("restore", 7, A, SID, "REDIR=" + redir, *self.via())

    def backup(self, fresh=False):
        """A backup task of the source; with fresh, the big file first gets new bytes and a new
        time, so that the backup sends its block again (a backup skips a file whose size and
        time match its newest stored blocks)."""
        if fresh:
            self.fresh += 1
            big = os.path.join(self.src, "photos", "big.raw")
            with open(big, "wb") as f:
                f.write(os.urandom(self.big))
            os.utime(big, (PAST + 10000 * self.fresh,) * 2)
        return self.sc.task("backup", 7, "%d:%s" % (A, self.src), SID, *self.via())

    def incoming(self):
        """The reception files of blocks under way: name -> size (the workers' own markers,
        named with a dot, are none)."""
        d = os.path.join(self.store, "backup", ".incoming")
        out = {}
        for name in os.listdir(d) if os.path.isdir(d) else []:
            if name.startswith("."):
                continue
            try:
                out[name] = os.path.getsize(os.path.join(d, name))
            except FileNotFoundError:
                pass
        return out

    def mid_block(self, seconds=90):
        """Waits until the big file's block has begun to arrive (a megabyte of it) and is not
        whole yet."""
        return wait_for(lambda: any(size > 1 << 20 for size in self.incoming().values()),
                        seconds)

    def workers_gone(self, seconds=GONE_BOUND, within=None):
        """Waits until neither host runs a worker or a connector of a task, `seconds` at most;
        checks that it took `within` seconds at most (all of them by default). The time
        taken."""
        start = time.monotonic()
        names = ("filewright", "vaultwright", "linkwright", "bridgewright")

        def running():
            # Each host's processes looked up once: one that ends between two looks is never
            # counted with an empty list.
            found = {}
            for h in self.hosts:
                for p in self.sc.processes(h):
                    if p[2] in names:
                        found.setdefault((h, p[2]), []).append(p[0])
            return found

        seen = running()
        # Judged at the moment none ran: a program looked up after it may serve the next task
        # on the storage (its check of the blocks the fault left), not this one. Each look
        # reads every process's files: a look every 0.2 s.
        gone = kelnotest.wait_for(lambda: not running(), seconds, pause=0.2)
        took = time.monotonic() - start
        left = {} if gone else running()
        logs = "".join("--- %d %s\n%s\n" % (h, n, Log(self.sc.app(h), n).tail(25))
                       for h, n in seen)
        check(not left and took <= (within or seconds),
              "no worker nor connector left within %d s: %s after %.1f s\n%s"
              % (within or seconds, left, took, logs))
        return took

    def answered_snids(self, stored=True):
        """The block numbers the group server records on the storage: those answered as stored
        (with stored), else every record, a block sent and not answered yet too."""
        db = sqlite3.connect("file:%s?mode=ro" % self.sc.db, uri=True, timeout=30)
        try:
            return {r[0] for r in db.execute(
                "SELECT snid FROM blocks WHERE storage = ?" + (" AND stored = 1" if stored
                                                               else ""), (SID,))}
        finally:
            db.close()

    def recorded_snids(self):
        """The numbers of the storage's stored records, and how many check tasks are open."""
        db = sqlite3.connect("file:%s?mode=ro" % self.sc.db, uri=True, timeout=30)
        try:
            stored = {r[0] for r in db.execute(
                "SELECT snid FROM blocks WHERE storage = ? AND stored = 1", (SID,))}
            checks = db.execute("SELECT COUNT(*) FROM tasks WHERE kind = 'local' AND "
                                "storage = ? AND state = 'open'", (SID,)).fetchone()[0]
            return stored, checks
        finally:
            db.close()

    def judge_recorded(self, what, seconds=60):
        """A block that a fault left without its answer is gone from the storage once the
        storage's check task (queued when the task ends) has run: every block file is a stored
        record. (A record without its file may stay a while: its block may still arrive.)"""
        def settled():
            stored, checks = self.recorded_snids()
            return not checks and self.block_snids() <= stored
        wait_for(settled, seconds)
        stored, checks = self.recorded_snids()
        strays = self.block_snids() - stored
        check(not checks and not strays, "%s: every block file is a stored record: %s not "
              "stored, %d checks open" % (what, sorted(strays), checks))

    def unanswered(self, tid):
        """The task's block files in place on the storage whose answer is not recorded."""
        db = sqlite3.connect("file:%s?mode=ro" % self.sc.db, uri=True, timeout=30)
        try:
            sent = {r[0] for r in db.execute(
                "SELECT snid FROM blocks WHERE storage = ? AND task = ? AND stored = 0",
                (SID, int(tid)))}
        finally:
            db.close()
        return sent & self.block_snids()

    def block_snids(self):
        """The block numbers of the storage's block files."""
        top = os.path.join(self.store, "backup", "%x" % 7, "%x" % SID)
        out = set()
        for dirpath, dirs, files in os.walk(top):
            for name in files:
                rel = os.path.relpath(os.path.join(dirpath, name), top)
                out.add(int(rel.replace(os.sep, "")))
        return out

    def record(self):
        """The storage host's record of the storage: NAME -> value."""
        env = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "PSESS"))}
        env.update(KELNODIR=self.sc.app(B), YB_PROBE_LEVEL="0")
        r = subprocess.run([os.path.join(BIN, "yb_probe"), "storage-get", str(SID)], env=env,
                           capture_output=True, text=True, timeout=30)
        return dict(line.split(" ", 1) for line in r.stdout.splitlines() if " " in line)

    def judge_left(self, what, used=True, answered=False):
        """What a fault left: no partial block and, with used, the used space equal to the
        block files (a worker killed with signal 9 leaves the record short by the bytes it had
        counted and not saved yet, which the next block stored into the storage mends). Every
        block file has a record (a block sent whose answer has not come too); with answered
        (after the next task on the storage), every one is recorded as stored: a block whose
        answer a fault lost is recorded or removed by the storage's upkeep once a task has
        ended, which is waited for."""
        if answered:
            wait_for(lambda: self.block_snids() <= self.answered_snids(), STRAY_BOUND)
        if used:
            used, size, count = settled_used(self.sc, B, SID, self.store)
            check(used == size, "%s: used space %s = %d bytes of the %d block files"
                  % (what, used, size, count))
        strays = self.block_snids() - self.answered_snids(stored=answered)
        check(not strays, "%s: every block file is recorded%s: %s"
              % (what, " as stored" if answered else "", strays))

    def after(self, what, seconds=120):
        """The next backup and a restore after a fault: both done, the tree identical, the
        storage's figures right and no partial block left."""
        sc = self.sc
        for h in self.hosts:
            self.slow(False, host=h)
        tid = self.backup()
        state = sc.wait_state(tid, seconds)
        if not check(state == "done", "%s: the next backup ends done: %s" % (what, sc.show(tid))):
            for h in self.hosts:
                print("--- taskwright %d\n%s" % (h, sc.text(h, "taskwright")[-4000:]), flush=True)
        self.backed_up = True
        check(not self.incoming(), "%s: nothing left in the reception folder: %s"
              % (what, self.incoming()))
        self.restores += 1
        redir = os.path.join(sc.root, "restored%d" % self.restores)
        os.mkdir(redir)
        rid = self.restore(redir)
        state = sc.wait_state(rid, seconds)
        check(state == "done", "%s: the restore ends done: %s" % (what, sc.show(rid)))
        diff = same_tree(self.src, redir + self.src)
        check(diff is None, "%s: the restored tree is the source's: %s" % (what, diff))
        # A backup after a killed one may store no new block: the restore's worker, the first
        # to use the storage since, mends what the killed one had counted and not saved.
        self.judge_left(what, answered=True)
        # The tree as it was backed up, for a restore after a backup of a changed tree failed.
        self.backed = os.path.join(sc.root, "backed%d" % self.restores)
        shutil.copytree(self.src, self.backed)


def kill(pids, what):
    check(pids, "%s runs" % what)
    signal_all(pids, signal.SIGKILL)


def group_server(sc):
    """The processes of the scene's group server: its role process and whatever serves its
    sessions (the task drivers, `standin --session-child serv_task ... DB ...`), found by the
    scene's database on their command lines; the role's Popen object, the pids and those of
    the drivers."""
    role = [p for p in sc.procs if "group" in p.args and p.poll() is None][0]
    others = {p.pid for p in sc.procs if p is not role}
    db = sc.db.encode()
    pids, drivers = [], []
    for pid, argv in procs(lambda pid, argv: pid not in others and db in argv and
                           b"admin" not in argv):
        pids.append(pid)
        if b"--session-child" in argv and b"serv_task" in argv:
            drivers.append(pid)
    return role, pids, drivers
