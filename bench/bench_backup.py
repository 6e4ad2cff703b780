#!/usr/bin/env python3
"""Backup and restore speed: Kelno (the worker seams and `standin drive`, encrypted) beside
tar piped into openssl enc (the tree archived and encrypted by general tools) and the cipher
alone (openssl speed -evp bf-cbc, one process, just before and after each Kelno backup of the
big tree), all measured in this run on the same trees.

Three trees under TMPDIR, incompressible bytes from a fixed seed:
  big     one file of KELNO_BENCH_BIG_MIB MiB (1024)
  small   KELNO_BENCH_SMALL files of 1-8 KiB (10,000) in nested folders (10 x 10)
  photos  KELNO_BENCH_PHOTOS files of 2-5 MB (100) in one folder
Each tree is read once and synced before the first tool, so every tool finds it in the page
cache and none pays for its writing back; repositories and the storage sit on the same file
system. Whole commands are timed: a backup into an empty repository or storage, then a restore
of it into an empty folder. Each figure is the median of up to KELNO_BENCH_ROUNDS rounds (3):
every tool's first round on every tree comes first, then further rounds pass by pass, each only
when it ends, at its first round's pace, within KELNO_BENCH_MINUTES (10) of the start; a first
round longer than KELNO_BENCH_BUDGET seconds (120) stays the only one. The rounds run are
printed. The figures: 10^6 tree bytes per second and files per second, Kelno's speed over each
baseline's (1 or more: Kelno is as fast or faster), and the highest peak resident memory (VmHWM)
of each Kelno worker in any round, which should stay flat whatever the tree's size. Nothing is
asserted.
KELNO_BENCH_TREES (a comma-separated choice of big, small, photos; all three unless set)
limits the run to those trees, the others not even written. Needs KELNO_BIN (the built
programs)."""
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The shared test modules, as ctest gives them to the tests on PYTHONPATH.
for _dir in ("support", "standin", "net", "daemons", "kelnoinstall"):
    sys.path.insert(0, os.path.join(HERE, "..", "tests", _dir))
import workerscene as ws  # noqa: E402
from rstscene import GROUP, STORAGE, Chain  # noqa: E402

MIB = 1024 * 1024
SEED = 20261213
PASSWORD = "bench-only-passphrase"  # throwaway repositories of this run


class Tree:
    def __init__(self, root, name):
        self.path = os.path.join(root, name)
        self.name = name
        self.bytes = 0
        self.files = 0
        self.rng = random.Random("%s-%s" % (SEED, name))

    def write(self, rel, size):
        path = os.path.join(self.path, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            left = size
            while left > 0:
                n = min(left, 4 * MIB)
                f.write(self.rng.randbytes(n))
                left -= n
        self.bytes += size
        self.files += 1


def chosen_trees():
    names = os.environ.get("KELNO_BENCH_TREES", "").replace(" ", "")
    return [n for n in names.split(",") if n] if names else ["big", "small", "photos"]


def make_trees(root):
    chosen = chosen_trees()
    trees = []
    if "big" in chosen:
        big = Tree(root, "big")
        big.write("big.bin", int(os.environ.get("KELNO_BENCH_BIG_MIB", "1024")) * MIB)
        trees.append(big)
    if "small" in chosen:
        small = Tree(root, "small")
        for i in range(int(os.environ.get("KELNO_BENCH_SMALL", "10000"))):
            small.write("d%d/e%d/f%05d" % (i % 10, i // 10 % 10, i), small.rng.randint(1024, 8192))
        trees.append(small)
    if "photos" in chosen:
        photos = Tree(root, "photos")
        for i in range(int(os.environ.get("KELNO_BENCH_PHOTOS", "100"))):
            photos.write("IMG_%04d.JPG" % i, photos.rng.randint(2000000, 5000000))
        trees.append(photos)
    for t in trees:
        read_all(t.path)
    # Written back now, not by the system during the first tool's rounds.
    os.sync()
    return trees


def read_all(root):
    for folder, _, files in os.walk(root):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                while f.read(4 * MIB):
                    pass


def timed(args, env=None, cwd=None):
    """Seconds taken by the command, or None when it failed."""
    start = time.monotonic()
    r = subprocess.run(args, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True)
    seconds = time.monotonic() - start
    if r.returncode != 0:
        print("  %s failed (%d): %s" % (" ".join(args[:3]), r.returncode,
                                        (r.stderr or r.stdout).strip()[-300:]))
        return None
    return seconds


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


class PeakMemory:
    """The highest peak resident size (VmHWM, kB) seen of each worker program while it runs: the
    workers are the children of the hand-workers given, sampled every 50 ms until stop()."""

    def __init__(self, parents):
        self.parents = parents
        self.peak = {}
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    @staticmethod
    def children(pid):
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                return [int(c) for c in f.read().split()]
        except OSError:
            return []

    def sample(self):
        for parent in self.parents:
            for pid in self.children(parent):
                try:
                    with open("/proc/%d/status" % pid) as f:
                        status = dict(line.split(":", 1) for line in f if ":" in line)
                    name = status["Name"].strip()
                    kb = int(status["VmHWM"].split()[0])
                except (OSError, KeyError, ValueError):
                    continue
                self.peak[name] = max(self.peak.get(name, 0), kb)

    def run(self):
        while not self.done.wait(0.05):
            self.sample()

    def stop(self):
        self.sample()
        self.done.set()
        self.thread.join()
        return self.peak


class Kelno:
    name = "kelno"
    settings = "encrypted (bf-cbc), one filewright and one vaultwright"

    def __init__(self, scene, hosts, work):
        self.scene, self.hosts, self.work = scene, hosts, work
        self.memory = {}  # (tree, backup or restore) -> {worker: highest peak kB of any round}
        self.cipher = []  # (openssl speed MB/s beside it, seconds) of each big backup round

    def drive(self, tree, *args):
        chain = Chain(self.scene, self.hosts, session=False)
        gd = self.hosts["gd"]
        sampler = PeakMemory([chain.fw.proc.pid, chain.sn.proc.pid])
        seconds = timed([os.path.join(ws.BIN, "standin"), "drive", args[0], "--port",
                         str(chain.fw.port), "--security", gd.sec, "--hostid", str(gd.hostid)]
                        + [str(a) for a in args[1:]], env=gd.env)
        seen = self.memory.setdefault((tree.name, args[0]), {})
        for worker, kb in sampler.stop().items():
            seen[worker] = max(seen.get(worker, 0), kb)
        chain.end()
        return seconds

    def backup(self, tree):
        store = os.path.join(self.work, "store")
        shutil.rmtree(store, ignore_errors=True)
        self.hosts["sn"].storage_set(STORAGE, GROUP, 1 << 50, 0, store)
        # The big tree's backup is weighed against the cipher alone, measured just before and
        # just after it: this machine's speed for one process moves by a tenth and more from
        # one minute to the next, which a single figure taken at the end would count as ours.
        before = openssl_speed("bf-cbc", 2) if tree.name == "big" else None
        seconds = self.drive(tree, "backup", "--storage", STORAGE, "--first-snid", 1,
                             tree.path, os.path.join(self.work, "index"))
        after = openssl_speed("bf-cbc", 2) if before else None
        if seconds is not None and before and after:
            self.cipher.append(((before + after) / 2, seconds))
        return seconds

    def restore(self, tree):
        target = fresh(os.path.join(self.work, "restored"))
        return self.drive(tree, "restore", "--redir", target, os.path.join(self.work, "index"))


class TarCipher:
    """The plain road a user could take without any backup system: the tree archived by tar and
    encrypted by openssl enc (AES-256-CTR, a key derived from a throwaway passphrase) into one
    file, and back."""
    name = "tar+openssl"
    settings = "tar | openssl enc -aes-256-ctr -pbkdf2, one process each"

    def __init__(self, work):
        self.archive = os.path.join(work, "archive.enc")
        self.target = os.path.join(work, "restored")
        self.env = dict(os.environ, BENCH_PASSPHRASE=PASSWORD)

    def backup(self, tree):
        if os.path.exists(self.archive):
            os.unlink(self.archive)
        return timed(["bash", "-o", "pipefail", "-c", 'tar -C "$1" -cf - . | openssl enc -aes-256-ctr -pbkdf2 '
                      '-pass env:BENCH_PASSPHRASE -out "$2"', "sh", tree.path, self.archive],
                     env=self.env)

    def restore(self, tree):
        fresh(self.target)
        return timed(["bash", "-o", "pipefail", "-c", 'openssl enc -d -aes-256-ctr -pbkdf2 -pass env:BENCH_PASSPHRASE '
                      '-in "$1" | tar -C "$2" -xf -', "sh", self.archive, self.target],
                     env=self.env)


def openssl_speed(algorithm, seconds=3):
    """MB/s of openssl speed for one algorithm, one process, 65408-byte blocks."""
    args = ["openssl", "speed", "-seconds", str(seconds), "-bytes", "65408", "-evp", algorithm]
    if algorithm == "bf-cbc":
        args[2:2] = ["-provider", "legacy", "-provider", "default"]
    r = subprocess.run(args, capture_output=True, text=True)
    for line in reversed(r.stdout.splitlines()):
        m = re.match(r"^\s*%s\s+([0-9.]+)k\s*$" % re.escape(algorithm), line, re.I)
        if m:
            return float(m.group(1)) * 1000 / 1e6
    print("  openssl speed %s gave no figure: %s" % (algorithm, r.stderr.strip()[-200:]))
    return None


class Measurement:
    """The rounds of one tool on one tree: seconds of each backup and restore."""

    def __init__(self, tool, tree):
        self.tool, self.tree = tool, tree
        self.got = {"backup": [], "restore": []}
        self.pace = None  # seconds of the first round
        self.failed = False

    def round(self):
        start = time.monotonic()
        b = self.tool.backup(self.tree)
        r = self.tool.restore(self.tree) if b is not None else None
        if b is None or r is None:
            self.failed = True
            return
        self.got["backup"].append(b)
        self.got["restore"].append(r)
        if self.pace is None:
            self.pace = time.monotonic() - start

    def rounds(self):
        return len(self.got["backup"])

    def median(self, what):
        v = self.got[what]
        return statistics.median(v) if v and not self.failed else None


def run_rounds(measurements, rounds, budget, deadline):
    """A first round of every measurement, then further rounds pass by pass, each only when
    it ends before the deadline at its first round's pace; a first round that took more than
    budget seconds stays the only one."""
    for m in measurements:
        m.round()
    for _ in range(1, rounds):
        for m in measurements:
            if m.failed or m.pace is None or m.pace > budget:
                continue
            if time.monotonic() + m.pace <= deadline:
                m.round()


def main():
    if "KELNO_BIN" not in os.environ:
        print("bench_backup: KELNO_BIN must name the built programs")
        return 2
    if len(sys.argv) > 1:
        print(__doc__)
        return 0
    rounds = int(os.environ.get("KELNO_BENCH_ROUNDS", "3"))
    budget = float(os.environ.get("KELNO_BENCH_BUDGET", "120"))
    began = time.monotonic()
    deadline = began + 60 * float(os.environ.get("KELNO_BENCH_MINUTES", "10"))
    base = tempfile.gettempdir()
    unknown = set(chosen_trees()) - {"big", "small", "photos"}
    if unknown:
        print("bench_backup: KELNO_BENCH_TREES names no tree %s" % ", ".join(sorted(unknown)))
        return 2
    want = (int(os.environ.get("KELNO_BENCH_BIG_MIB", "1024")) * MIB + 400 * MIB) * 4
    free = shutil.disk_usage(base).free
    if free < want:
        print("bench_backup: %d MiB free under %s, %d MiB needed; not run" %
              (free // MIB, base, want // MIB))
        return 0
    load = os.getloadavg()[0]
    scene = ws.Scene()
    try:
        work = scene.root
        trees = make_trees(os.path.join(work, "trees"))
        hosts = {"fw": scene.host(501), "sn": scene.host(502), "gd": scene.host(901)}
        tools = [Kelno(scene, hosts, work)]
        tools.append(TarCipher(work))
        print("load average at the start: %.1f; cores: %d" % (load, os.cpu_count() or 0))
        for tool in tools:
            print("%-13s %s" % (tool.name, tool.settings))
        measurements = {(tree.name, tool.name): Measurement(tool, tree)
                        for tree in trees for tool in tools}
        run_rounds(list(measurements.values()), rounds, budget, deadline)
        for tree in trees:
            print("\n%s: %d files, %.1f MB" % (tree.name, tree.files, tree.bytes / 1e6))
            figures = {}
            for tool in tools:
                m = measurements[(tree.name, tool.name)]
                figures[tool.name] = {w: m.median(w) for w in ("backup", "restore")}
                for what in ("backup", "restore"):
                    s = figures[tool.name][what]
                    print("  %-13s %-7s %s" % (tool.name, what, "failed" if s is None else
                          "%8.2f s %8.1f MB/s %9.1f files/s  (median of %d)"
                          % (s, tree.bytes / s / 1e6, tree.files / s, m.rounds())))
            k = figures["kelno"]
            for what in ("backup", "restore"):
                peaks = tools[0].memory.get((tree.name, what), {})
                print("  kelno %-7s workers' peak memory (VmHWM): %s" % (what, ", ".join(
                    "%s %.1f MB" % (w, kb / 1024) for w, kb in sorted(peaks.items())) or "-"))
            for tool in tools[1:]:
                o = figures[tool.name]
                ratios = ["%s %s" % (what, "%.2f" % (o[what] / k[what])
                                     if o[what] and k[what] else "-")
                          for what in ("backup", "restore")]
                print("  kelno speed / %-13s %s" % (tool.name, ", ".join(ratios)))
            if tree.name == "big" and tools[0].cipher:
                rounds = [(speed, seconds, seconds / (tree.bytes / 1e6 / speed))
                          for speed, seconds in tools[0].cipher]
                print("  openssl speed -evp bf-cbc beside each kelno backup: %s" % "; ".join(
                          "%.1f MB/s, %.2f s for these bytes against %.2f s"
                          % (speed, seconds / ratio, seconds) for speed, seconds, ratio in rounds))
                print("  kelno backup / cipher time %.2f (median of the rounds' %s)" % (
                    statistics.median(r for _, _, r in rounds),
                    ", ".join("%.2f" % r for _, _, r in rounds)))
        took = time.monotonic() - began
        print("\nload average at the end: %.1f; the whole run took %d min %02d s"
              % (os.getloadavg()[0], took // 60, took % 60))
    finally:
        scene.stop()
        scene.tmp.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
