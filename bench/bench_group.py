#!/usr/bin/env python3
"""A family's machines backing up at once: K hosts (KELNO_BENCH_GROUP_HOSTS, "1,5,15") back up
onto 5 storages of 5 other hosts, each storage host serving 3 tasks at a time
(SERVER_PARALLELISM), host i onto storage i mod 5, on the road of the tests (taskwrights,
linkwrights, the real filewright and vaultwright, the stand-in group daemon;
tests/daemons/roadscene.py). Two kinds of trees: small files (KELNO_BENCH_SMALL_FILES files of
2 KiB, 300) and large ones (two files of KELNO_BENCH_LARGE_MIB / 2 MiB, 32 MiB in all);
KELNO_BENCH_GROUP_KINDS ("small,large") chooses. Each
figure is timed from the taskwrights' start to the last backup's end: the blocks stored a second
and the tree bytes a second (10^6) of all the hosts, beside the first K of the list (one host
alone by default) measured in the same run, and the stand-in's share of the CPU: its processes'
CPU time over theirs and the hosts' programs' together (taskwrights and the connectors and
workers they started and reaped). Every backup must end done, else the run says so and gives no
figure for it. Nothing is asserted. Needs KELNO_BIN (the built programs)."""
import os
import random
import sqlite3
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The shared test modules, as ctest gives them to the tests on PYTHONPATH.
for _dir in ("support", "standin", "net", "daemons", "kelnoinstall"):
    sys.path.insert(0, os.path.join(HERE, "..", "tests", _dir))
from bench_parallel import LIFETIME, LongScene, queue_backups  # noqa: E402

MIB = 1024 * 1024
STORAGE_HOSTS = tuple(range(601, 606))
SLOTS = 3


def make_tree(root, kind, count, mib, seed):
    """The host's tree of the kind; its bytes."""
    rng = random.Random(seed)
    if kind == "small":
        sizes = [2048] * count
    else:
        sizes = [mib // 2 * MIB, (mib - mib // 2) * MIB]
    for i, size in enumerate(sizes):
        p = os.path.join(root, "d%02d" % (i % 16), "f%04d.bin" % i)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            # A MiB at a time: the random generator's bound is below 256 MiB a call.
            for at in range(0, size, MIB):
                f.write(rng.randbytes(min(MIB, size - at)))
    return sum(sizes)


def cpu_seconds(pid):
    """A process's CPU time and that of its children it reaped, in seconds; 0 when gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    # utime, stime, cutime, cstime: fields 14 to 17, the 12th to 15th after the name.
    return sum(int(x) for x in fields[11:15]) / os.sysconf("SC_CLK_TCK")


def run(hosts, kind, count, mib):
    """(seconds, blocks, bytes, stand-in CPU share) of every host's backup; seconds None when
    a backup did not end done."""
    sc = LongScene(default_logs=True)
    try:
        initiators = tuple(501 + i for i in range(hosts))
        storages = {301 + i: h for i, h in enumerate(STORAGE_HOSTS)}
        targets = [(h, 301 + i % len(STORAGE_HOSTS)) for i, h in enumerate(initiators)]
        # Every program at its default log level, as a family's machines run them.
        everyone, tasks, total = queue_backups(
            sc, storages, targets, lambda h, root: make_tree(root, kind, count, mib, h),
            64 * 1024 * MIB, SLOTS, {"TASKWRIGHT_LOGLEVEL": None})
        standins = [p.pid for p in sc.procs]
        cpu0 = sum(cpu_seconds(p) for p in standins)
        start = time.monotonic()
        for h in everyone:
            sc.start_tw(h)
        states = wait_ended(sc, tasks, LIFETIME)
        seconds = time.monotonic() - start
        standin_cpu = sum(cpu_seconds(p) for p in standins) - cpu0
        hosts_cpu = sum(cpu_seconds(p.pid) for p in sc.tws.values())
        blocks = stored_blocks(sc)
        sc.stop_all()
        if any(s != "done" for s, _why in states):
            print("  %d hosts, %s files: not every backup ended done: %s"
                  % (hosts, kind, [s if s == "done" else (s, why) for s, why in states]))
            return None, blocks, total, 0.0
        share = standin_cpu / (standin_cpu + hosts_cpu) if standin_cpu + hosts_cpu else 0.0
        return seconds, blocks, total, share
    finally:
        sc.stop()


def wait_ended(sc, tasks, seconds):
    """The (state, reason) of each task once every one has ended, or after the seconds: read
    from the stand-in's database five times a second (an admin process a look would take the
    processor from the hosts measured)."""
    end = time.monotonic() + seconds
    while True:
        db = sqlite3.connect("file:%s?mode=ro" % sc.db, uri=True, timeout=30)
        try:
            got = dict((r[0], (r[1], r[2])) for r in db.execute(
                "SELECT id, state, reason FROM tasks WHERE id IN (%s)" % ",".join(
                    str(int(t)) for t in tasks)))
        finally:
            db.close()
        states = [got.get(int(t), ("unknown", None)) for t in tasks]
        if all(s in ("done", "failed") for s, _why in states) or time.monotonic() > end:
            return states
        time.sleep(0.2)


def stored_blocks(sc):
    """The blocks the stand-in recorded as stored, read from its database."""
    db = sqlite3.connect(sc.db, timeout=30)
    try:
        return db.execute("SELECT COUNT(*) FROM blocks WHERE stored = 1").fetchone()[0]
    finally:
        db.close()


def main():
    if len(sys.argv) > 1:
        print(__doc__)
        return 0
    if "KELNO_BIN" not in os.environ:
        print("bench_group: KELNO_BIN must name the built programs")
        return 2
    counts = [int(x) for x in os.environ.get("KELNO_BENCH_GROUP_HOSTS", "1,5,15").split(",")]
    small = int(os.environ.get("KELNO_BENCH_SMALL_FILES", "300"))
    mib = max(2, int(os.environ.get("KELNO_BENCH_LARGE_MIB", "32")))
    print("load average at the start: %.1f; cores: %d; %d storages of %d slots; hosts %s; "
          "%d small files or %d MiB of large ones each" %
          (os.getloadavg()[0], os.cpu_count() or 0, len(STORAGE_HOSTS), SLOTS,
           ",".join(map(str, counts)), small, mib))
    for kind in os.environ.get("KELNO_BENCH_GROUP_KINDS", "small,large").split(","):
        base = None
        for hosts in counts:
            seconds, blocks, total, share = run(hosts, kind, small, mib)
            if seconds is None:
                continue
            bps, mbs = blocks / seconds, total / seconds / 1e6
            if base is None:
                base = (hosts, bps, mbs)
            print("%s files, %2d host%s at once: %.2f s, %.1f blocks/s, %.2f MB/s aggregate, "
                  "%.2f x %d host%s's blocks/s; the stand-in's share of the CPU %.0f %%" %
                  (kind, hosts, " " if hosts == 1 else "s", seconds, bps, mbs,
                   bps / base[1] if base[1] else 0.0, base[0], "" if base[0] == 1 else "s",
                   100 * share))
    print("load average at the end: %.1f" % os.getloadavg()[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
