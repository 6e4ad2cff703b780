"""The road of a task through the system's own programs on loopback: the stand-ins, hosts
installed by `standin admin host install` whose bin/ holds the real taskwright connectors
(linkwright, bridgewright) and the real workers (filewright, vaultwright, carewright,
probewright), their taskwrights,
and tasks set by `standin admin` only. The scene judges a road by the stand-in's task state,
an independent comparison of trees (bytes, sizes, times) and the storage's used space."""

import os
import sqlite3
import stat
import subprocess
import time

from kelnolog import Log, wait_logged  # noqa: E402
from kelnoproc import procs  # noqa: E402
import kelnotest  # noqa: E402
from kelnotest import waits  # noqa: E402
from linkscene import A, B, BIN, R, LinkScene, check, verdict, wait_for  # noqa: E402,F401

# Every program of ours runs for real on the road: the workers a connector hands a session to
# (filewright, vaultwright), the storage's maintenance worker that answers the group's orders
# (carewright: a block folder made again, the storage's record reloaded) and the scans'
# (probewright). Only the device worker (gadgetwright), an outside program, stays the stub that
# LinkScene puts under every worker's name.
REAL = ("filewright", "vaultwright", "carewright", "probewright")
# The programs a task runs on its hosts: the connectors the taskwright starts for it (their
# command line names the task) and the workers a connector hands a peer's session to.
CONNECTORS = ("linkwright", "bridgewright")
WORKERS = ("filewright", "vaultwright", "probewright", "carewright", "gadgetwright")


def started(stat_rest):
    """When a process started, on time.monotonic()'s clock, from the fields of its
    /proc/PID/stat after the program name (the start is counted in clock ticks since boot)."""
    since_boot = int(stat_rest[19]) / os.sysconf("SC_CLK_TCK")
    return since_boot - (time.clock_gettime(time.CLOCK_BOOTTIME) - time.monotonic())


# A connector logs the worker it started once its wait after the fork is over; that worker
# may be done with its task before: a bound of the handover and a value's wait.
HANDED = waits()["YB_WAIT_FORK_HANDOVER"] + waits()["YB_WAIT_VALUE"]
KEY = bytes(range(16))
PAST = 1500000000


class RoadScene(LinkScene):
    def __init__(self, root=None, pair_wait=None, default_logs=False):
        super().__init__(pair_wait=pair_wait, root=root)
        # The connectors at their default log level (the demo), else at level 5.
        self.default_logs = default_logs
        # The road's scenes run several tasks one after the other: under the sanitizers on a
        # loaded machine they outlast the roles' usual lifetime (the last --lifetime counts).
        # A scene that runs longer still (the fault sweep) sets its own before its setup.
        self.lifetime = 900

    def roles(self):
        self.ports["main"] = self.start("main", 900, "--lifetime", self.lifetime)
        self.ports["group"] = self.start("group", 901, "--lifetime", self.lifetime)
        self.ports["rendezvous"] = self.start("rendezvous", 902, "--pair-wait", self.pair_wait,
                                              "--pair-delay", self.pair_delay,
                                              "--lifetime", self.lifetime)

    def app(self, hostid):
        # The demo's layout: road/host<ID>/.
        if hostid not in self.apps:
            app = os.path.join(self.root, "host%s" % hostid)
            os.makedirs(app, exist_ok=True)
            self.pki.install_host(app, str(hostid))
            self.apps[hostid] = app
        return self.apps[hostid]

    def storage(self, sid, host, group=7, **settings):
        self.must("storage", "add", sid, group, host,
                  "PATH=" + os.path.join(self.root, "store%d" % host), "TOTALSPACE=100000000")
        if settings:
            self.must("storage", "set", sid, *("%s=%s" % kv for kv in settings.items()))

    def install(self, host, prefs=None, link_prefs=None):
        """The host installed with every worker of ours in place of its stub."""
        app = super().install(host, prefs, link_prefs)
        for d in ("bin", "bin_debug"):
            for name in REAL:
                self.link(os.path.join(app, d, name), os.path.join(BIN, name))
        if self.default_logs:
            conf = os.path.join(app, "conf", "dorv.conf")
            with open(conf) as f:
                kept = [line for line in f if "_LOGLEVEL" not in line]
            with open(conf, "w") as f:
                f.writelines(kept)
        key = os.path.join(app, "security", "client_key.pem")
        with open(key, "wb") as f:
            f.write(KEY)
        os.chmod(key, 0o600)
        return app

    def show(self, tid):
        """`standin admin task show`: its NAME=VALUE settings and its ANSWER lines."""
        out = self.must("task", "show", tid)
        kv = dict(x.split("=", 1) for x in out if "=" in x and not x.startswith("ANSWER"))
        return kv, [x for x in out if x.startswith("ANSWER")]

    def told(self, tid, answers=None):
        """What the task says, for a failed check: its state, its reason and its answers (those
        given, else all)."""
        kv, all_answers = self.show(tid)
        return "task %s %s, reason %r, answers %s" % (
            tid, kv.get("STATE"), kv.get("REASON", ""),
            all_answers if answers is None else answers)

    def query(self, sql, *args):
        """The rows of a query of the stand-in's database, read only."""
        db = sqlite3.connect("file:%s?mode=ro" % self.db, uri=True, timeout=30)
        try:
            return db.execute(sql, args).fetchall()
        finally:
            db.close()

    def used(self, host, sid):
        """The storage's used space as the host's storage record holds it."""
        env = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "PSESS"))}
        env.update(KELNODIR=self.app(host), YB_PROBE_LEVEL="0")
        r = subprocess.run([os.path.join(BIN, "yb_probe"), "storage-get", str(sid)], env=env,
                           capture_output=True, text=True, timeout=30)
        for line in r.stdout.splitlines():
            if line.startswith("USEDSPACE "):
                return int(line.split()[1])
        return None

    def processes(self, host):
        """The live processes run for the host (its KELNODIR): (pid, parent pid, program name,
        command line, environment, start on time.monotonic()'s clock) each."""
        want = ("KELNODIR=" + self.app(host)).encode()
        out = []
        for pid, st, env, argv in procs(lambda pid, st, env, argv: want in env,
                                        "stat", "environ", "cmdline"):
            comm = st[st.index(b"(") + 1:st.rindex(b")")].decode(errors="replace")
            rest = st[st.rindex(b")") + 2:].split()
            if rest[0] != b"Z":
                out.append((pid, int(rest[1]), comm, argv, env, started(rest)))
        return out

    def pids(self, host, name):
        """The live processes of that program run for the host (its KELNODIR)."""
        return [p[0] for p in self.processes(host) if p[2] == name]

    def task_processes(self, tid, hosts, ended_at=None):
        """The live processes of task tid on hosts, as (host, program, pid): its connectors
        (their command line names the task) and the workers that serve a session of a
        connector (PSESS_SHMID set), whose parent is one of the task's connectors or has
        gone (a worker that outlived its connector); a worker of another task's live
        connector is not counted, nor, once the task has ended (at time.monotonic()
        ended_at), a worker whose connector has gone that started after that end: it
        served a later task (a relay task that followed, its connector already ended)."""
        out = []
        for host in hosts:
            procs = self.processes(host)
            connectors = {p[0]: p for p in procs if p[2] in CONNECTORS}
            mine = {pid for pid, p in connectors.items()
                    if len(p[3]) > 4 and p[3][4] == str(tid).encode()}
            for pid, ppid, comm, argv, env, start in procs:
                session = any(e.startswith(b"PSESS_SHMID=") and len(e) > 12 for e in env)
                orphan = ppid not in connectors and (ended_at is None or start < ended_at)
                if pid in mine or (comm in WORKERS and session and (ppid in mine or orphan)):
                    out.append((host, comm, pid))
        return out

    def state(self, tid):
        return self.show(tid)[0].get("STATE")

    def wait_state(self, tid, seconds=120):
        """The task's state once it has ended, or after the seconds; each look is an admin
        process: one every quarter of a second."""
        kelnotest.wait_for(lambda: self.state(tid) in ("done", "failed"), seconds, pause=0.25)
        return self.state(tid)


def check_task_ended(sc, tid, hosts, label="", ended_at=None):
    """Checks that task tid, whose end (done or failed) the stand-in has recorded (seen at
    time.monotonic() ended_at, else just now), leaves none of its connectors or workers alive on
    hosts once the no-progress bound of the programs (YB_WAIT_VALUE) has passed since: a
    process that outlives its task holds its peer's session, its storage or its task place.
    The seconds they took to end after it."""
    state = sc.state(tid)
    check(state in ("done", "failed"), "%stask %s has ended: %s" % (label, tid, state))
    start = time.monotonic() if ended_at is None else ended_at
    bound = waits()["YB_WAIT_VALUE"]
    # Each look reads every process's files: a look every 0.2 s.
    while sc.task_processes(tid, hosts, start) and time.monotonic() - start < bound:
        time.sleep(0.2)
    secs = time.monotonic() - start
    left = sc.task_processes(tid, hosts, start)
    check(not left, "%sno process of task %s (%s) is alive %d s after its end: %r"
          % (label, tid, state, bound, left))
    return secs


def make_tree(root, big=300000):
    """A small source tree: files, an empty file, nested folders, one file of `big` random
    bytes; fixed times in the past. Its path."""
    files = {"notes.txt": b"a file to back up\n", "letters/empty": b"",
             "letters/2019/friend.txt": b"Dear friend,\n" * 50,
             "photos/big.raw": os.urandom(big)}
    for i, (rel, data) in enumerate(sorted(files.items())):
        p = os.path.join(root, rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        os.utime(p, (PAST + 100 * i, PAST + 100 * i))
    for i, rel in enumerate(["letters/2019", "letters", "photos", ""]):
        p = os.path.join(root, rel) if rel else root
        os.utime(p, (PAST - 10 * i, PAST - 10 * i))
    return root


def tree(root):
    """Every entry under root: relative path -> (kind, size, mtime in ns, bytes, permission
    bits)."""
    out = {}
    for dirpath, dirs, files in os.walk(root):
        for name in dirs + files:
            p = os.path.join(dirpath, name)
            st = os.lstat(p)
            rel = os.path.relpath(p, root)
            if stat.S_ISDIR(st.st_mode):
                out[rel] = ("dir", 0, st.st_mtime_ns, b"", stat.S_IMODE(st.st_mode))
            else:
                with open(p, "rb") as f:
                    out[rel] = ("file", st.st_size, st.st_mtime_ns, f.read(),
                                stat.S_IMODE(st.st_mode))
    st = os.stat(root)
    out["."] = ("dir", 0, st.st_mtime_ns, b"", stat.S_IMODE(st.st_mode))
    return out


def limited_backup(big, kbit, seconds):
    """Host 501's tree (its big file of big bytes) backed up onto storage 302 of host 502 with
    501's upload limited to kbit kbit/s: (scene, tree, task id, end state, seconds taken, the
    task's answers); the state is the last one seen after at most `seconds`."""
    sc = RoadScene()
    sc.setup((A, B))
    sc.storage(302, B)
    src = make_tree(os.path.join(sc.app(A), "data", "Documents"), big=big)
    sc.install(A, {"KELNO_UPLOAD_SPEED": str(kbit)})
    sc.install(B)
    for h in (B, A):
        sc.start_tw(h)
    tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
    start = time.monotonic()
    state = sc.wait_state(tid, seconds)
    return sc, src, tid, state, time.monotonic() - start, sc.show(tid)[1]


def same_tree(a, b):
    """None when a and b hold the same entries, bytes, sizes, permission bits and modification
    times (to the second), else the first difference."""
    ta, tb = tree(a), tree(b)
    if set(ta) != set(tb):
        return "entries differ: %s" % sorted(set(ta) ^ set(tb))
    for rel in sorted(ta):
        x, y = ta[rel], tb[rel]
        if x[0] != y[0] or x[1] != y[1] or x[3] != y[3]:
            return "%s differs in content" % rel
        if x[4] != y[4]:
            return "%s differs in mode: %o %o" % (rel, x[4], y[4])
        if x[2] // 10**9 != y[2] // 10**9:
            return "%s differs in time: %d %d" % (rel, x[2], y[2])
    return None


def settled_used(sc, host, sid, folder, seconds=30):
    """The storage's used space and the bytes and count of its block files, once the two agree
    or the time is over. The worker saves the bytes it counted when its session ends, which may
    come after the task's last answer has made the task done."""
    # Each look runs yb_probe: one every quarter of a second.
    kelnotest.wait_for(lambda: sc.used(host, sid) == block_bytes(folder)[0], seconds, pause=0.25)
    size, count = block_bytes(folder)
    return sc.used(host, sid), size, count


def block_bytes(folder):
    """The bytes of the block files under a storage path and their count; a block still
    arriving (under .incoming, renamed into place once whole) is none of them."""
    total = count = 0
    for dirpath, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if d != ".incoming"]
        for name in files:
            try:
                total += os.path.getsize(os.path.join(dirpath, name))
            except FileNotFoundError:
                continue
            count += 1
    return total, count


def copy_scene(kind):
    """A backup of host 501's tree onto storage 302 of host 502, then the `kind` task (copy or
    migrate) of storage 302 to storage 303 of host 503, on the road: 502's linkwright hands
    both sessions to vaultwright in initiator mode, 503's the peer's to vaultwright; the blocks
    go with DORV_CPY_BLOCK, and a migration removes the source blocks with DORV_RM_FILE once
    their copy is recorded on 303. Then a
    restore from storage 303 into a redirect folder. Checked: each task done, the storages'
    used space equal to their block files, the restored tree identical; the scene."""
    sc = RoadScene()
    sc.setup((A, B, R))
    sc.storage(302, B)
    sc.storage(303, R)
    src = make_tree(os.path.join(sc.app(A), "data", "Documents"))
    tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
    for h in (A, B, R):
        sc.install(h)
    for h in (B, R, A):
        sc.start_tw(h)
    check(sc.wait_state(tid) == "done", "the backup ends done: %s" % (sc.show(tid),))
    stored = block_bytes(os.path.join(sc.root, "store%d" % B))
    cid = sc.task(kind, 7, 302, 303)
    check(sc.wait_state(cid) == "done", "the %s ends done: %s" % (kind, sc.show(cid),))
    # The blocks are copied; a migration then removes each source block the destination stored.
    answers = sc.show(cid)[1]
    want = ["DORV_CPY_BLOCK"] + (["DORV_RM_FILE"] if kind == "migrate" else [])
    check([a.split()[2] for a in answers] == want and
          all(" i4:0\t" in a and a.count("RESULT=1") == 12 for a in answers),
          "every block done: %s" % answers)
    # A linkwright logs a started worker once its wait after the fork is over, which may be
    # after the worker has done the task.
    wait_logged(sc, [Log(sc.app(B), "linkwright")], "forkserv2 successfull call", HANDED)
    lb = sc.text(B, "linkwright")
    check("forkserv2 successfull call" in lb and "starting the worker %s" % os.path.join(
        sc.app(B), "bin", "vaultwright") in lb, "502 hands both sessions to vaultwright")
    check("starting the worker %s" % os.path.join(sc.app(R), "bin", "vaultwright")
          in sc.text(R, "linkwright"), "503 hands the peer's session to vaultwright")
    for host, sid in ((B, 302), (R, 303)):
        used, size, count = settled_used(sc, host, sid, os.path.join(sc.root, "store%d" % host))
        check(used == size, "storage %d: used space %s = %d bytes of %d blocks"
              % (sid, used, size, count))
    moved = block_bytes(os.path.join(sc.root, "store%d" % R))
    check(moved == stored, "storage 303 holds the blocks of 302: %s %s" % (moved, stored))
    left = block_bytes(os.path.join(sc.root, "store%d" % B))
    check(left == ((0, 0) if kind == "migrate" else stored),
          "storage 302 after the %s: %s" % (kind, left))
    redir = os.path.join(sc.root, "restored")
    os.mkdir(redir)
    rid = sc.task("restore", 7, A, 303, "REDIR=" + redir)
    check(sc.wait_state(rid) == "done", "the restore from 303 ends done: %s" % (sc.show(rid),))
    diff = same_tree(src, redir + src)
    check(diff is None, "the tree restored from 303 is the source's: %s" % diff)
    return sc
