#!/usr/bin/env python3
"""Several hosts backing up at once onto one storage: KELNO_BENCH_HOSTS hosts (5) each back up a
tree of their own (KELNO_BENCH_TREE_MIB MiB, 32: one file of half of it and 1 MiB files for the
rest) onto storage 302 of host 502, on the road of the tests (taskwrights, linkwrights, the real
filewright and vaultwright, the stand-in group daemon; tests/daemons/roadscene.py), with the
storage host serving 1, 3 and 5 tasks at a time (SERVER_PARALLELISM); beside it, in the same
run, one host alone backing up its tree. Each figure is the tree bytes of all the backups over
the time from the taskwrights' start to the last backup's end (10^6 bytes per second), and the
ratio of the aggregate rate over the lone host's. Every backup must end done, else the run says
so and gives no figure for it. Nothing is asserted. Needs KELNO_BIN (the built programs)."""
import os
import random
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The shared test modules, as ctest gives them to the tests on PYTHONPATH.
for _dir in ("support", "standin", "net", "daemons", "kelnoinstall"):
    sys.path.insert(0, os.path.join(HERE, "..", "tests", _dir))
from roadscene import B, RoadScene  # noqa: E402
from twscene import write_list  # noqa: E402

MIB = 1024 * 1024
SID = 302
# How long a run may last (seconds): its stand-ins live that long, its backups are waited for.
LIFETIME = int(os.environ.get("KELNO_BENCH_SECONDS", "7200"))


def make_tree(root, mib, seed):
    """A tree of mib MiB: one file of half of it, 1 MiB files for the rest; its bytes. A file is
    written a MiB at a time (one call for 256 MiB or more would pass the random generator's
    bound)."""
    rng = random.Random(seed)
    sizes = [mib // 2 * MIB] + [MIB] * (mib - mib // 2)
    for i, size in enumerate(sizes):
        p = os.path.join(root, "f%03d.bin" % i)
        os.makedirs(root, exist_ok=True)
        with open(p, "wb") as f:
            for _ in range(size // MIB):
                f.write(rng.randbytes(MIB))
    return sum(sizes)


class LongScene(RoadScene):
    """The road's scene whose stand-ins outlive a run of many GiB (the tests' roles end after
    15 minutes)."""

    def roles(self):
        self.ports["main"] = self.start("main", 900, "--lifetime", LIFETIME)
        self.ports["group"] = self.start("group", 901, "--lifetime", LIFETIME)
        self.ports["rendezvous"] = self.start("rendezvous", 902, "--pair-wait", self.pair_wait,
                                              "--pair-delay", self.pair_delay,
                                              "--lifetime", LIFETIME)


def queue_backups(sc, storages, targets, make, space, slots, install_prefs=None):
    """The scene's hosts set up: its storages (storage id: host, each of space bytes, its host
    serving slots tasks at a time), and for each (host, storage id) of targets the host's tree
    (make(host, root): its bytes) and its backup task onto that storage. The hosts in the order
    set up, the tasks and the trees' bytes."""
    hosts = tuple(dict.fromkeys(list(storages.values()) + [h for h, _ in targets]))
    sc.setup(hosts)
    for sid, h in storages.items():
        sc.storage(sid, h)
        sc.must("storage", "set", sid, "TOTALSPACE=%d" % space)
    total = 0
    tasks = []
    for h, sid in targets:
        tree = os.path.join(sc.app(h), "data", "tree")
        total += make(h, tree)
        tasks.append(sc.task("backup", 7, "%d:%s" % (h, tree), sid))
    for h in hosts:
        sc.install(h, install_prefs)
    for h in dict.fromkeys(storages.values()):
        write_list(os.path.join(sc.app(h), "conf", "kelno.pref"), {"SERVER_PARALLELISM": slots})
    return hosts, tasks, total


def run_backups(sc, hosts, tasks):
    """Every host's taskwright started and the tasks waited for: their states and the seconds
    from the start to the last one's end."""
    start = time.monotonic()
    for h in hosts:
        sc.start_tw(h)
    states = [sc.wait_state(t, LIFETIME) for t in tasks]
    return states, time.monotonic() - start


def run(hosts, slots, mib):
    """Seconds for every host's backup onto the storage with that many slots, and the bytes;
    seconds None when a backup did not end done."""
    sc = LongScene()
    try:
        initiators = [501 + i + (1 if 501 + i >= B else 0) for i in range(hosts)]
        everyone, tasks, total = queue_backups(
            sc, {SID: B}, [(h, SID) for h in initiators], lambda h, root: make_tree(root, mib, h),
            hosts * (mib + 8) * MIB, slots)
        states, seconds = run_backups(sc, everyone, tasks)
        sc.stop_all()
        if any(s != "done" for s in states):
            print("  %d hosts, %d slots: not every backup ended done: %s" % (hosts, slots, states))
            return None, total
        return seconds, total
    finally:
        sc.stop()


def main():
    if len(sys.argv) > 1:
        print(__doc__)
        return 0
    if "KELNO_BIN" not in os.environ:
        print("bench_parallel: KELNO_BIN must name the built programs")
        return 2
    hosts = int(os.environ.get("KELNO_BENCH_HOSTS", "5"))
    mib = max(2, int(os.environ.get("KELNO_BENCH_TREE_MIB", "32")))
    print("load average at the start: %.1f; cores: %d; %d hosts, %d MiB each" %
          (os.getloadavg()[0], os.cpu_count() or 0, hosts, mib))
    alone, alone_bytes = run(1, 1, mib)
    base = alone_bytes / alone / 1e6 if alone else None
    print("one host alone: %s" % ("failed" if base is None else
                                  "%.2f s, %.1f MB/s" % (alone, base)))
    for slots in (1, 3, 5):
        seconds, total = run(hosts, slots, mib)
        if seconds is None:
            continue
        rate = total / seconds / 1e6
        print("%d hosts at once, %d slot%s: %.2f s, %.1f MB/s aggregate, %s the lone host's" %
              (hosts, slots, "" if slots == 1 else "s", seconds, rate,
               "%.2f x" % (rate / base) if base else "-"))
    print("load average at the end: %.1f" % os.getloadavg()[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
