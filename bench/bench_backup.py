#!/usr/bin/env python3
"""Backup speed: Kelno's backup (the worker seams and `standin drive`, encrypted, then with
CLIENT_NOCRYPT=1) beside restic (one core and all cores), borg and the cipher and digest
alone (openssl speed, one process), all measured in this run on the same tree.

The tree: 1 GiB of incompressible bytes from a fixed seed under TMPDIR, 6 files of 128 MiB,
48 of 4 MiB and 4096 of 16 KiB in 64 folders; KELNO_BENCH_TREE_MIB scales it. It is read once
before the first tool, so every tool finds it in the page cache; repositories and the storage
sit on the same file system. Whole commands are timed. Each figure is 10^6 tree bytes per
second; nothing is asserted. Needs KELNO_BIN (the built programs)."""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "daemons"))
import workerscene as ws  # noqa: E402
from rstscene import GROUP, STORAGE, Chain  # noqa: E402

MIB = 1024 * 1024
SEED = 20261213
PASSWORD = "bench-only-passphrase"  # throwaway repositories of this run


def make_tree(root, scale):
    """Writes the tree; returns its size in bytes."""
    rng = random.Random(SEED)
    total = 0

    def write(path, size):
        nonlocal total
        with open(path, "wb") as f:
            left = size
            while left > 0:
                n = min(left, 4 * MIB)
                f.write(rng.randbytes(n))
                left -= n
        total += size

    big, medium = max(1, int(128 * MIB * scale)), max(1, int(4 * MIB * scale))
    small_count = max(64, int(4096 * scale))
    os.makedirs(os.path.join(root, "big"))
    for i in range(6):
        write(os.path.join(root, "big", "f%d.bin" % i), big)
    os.makedirs(os.path.join(root, "medium"))
    for i in range(48):
        write(os.path.join(root, "medium", "f%02d.bin" % i), medium)
    for i in range(small_count):
        folder = os.path.join(root, "small", "d%02d" % (i % 64))
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, "f%04d.bin" % i), 16 * 1024)
    return total


def read_all(root):
    for folder, _, files in os.walk(root):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                while f.read(4 * MIB):
                    pass


def timed(args, env=None, cwd=None):
    """Seconds taken by the command, or None when it failed."""
    start = time.monotonic()
    r = subprocess.run(args, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - start
    if r.returncode != 0:
        print("  %s failed (%d): %s" % (args[0], r.returncode, r.stderr.strip()[-300:]))
        return None
    return seconds


def kelno(scene, hosts, tree, work, prefs):
    """Seconds of `standin drive backup` over the whole tree through fresh seams."""
    store = os.path.join(work, "store")
    shutil.rmtree(store, ignore_errors=True)
    hosts["sn"].storage_set(STORAGE, GROUP, 1 << 50, 0, store)
    chain = Chain(scene, hosts, prefs=prefs, session=False)
    gd = hosts["gd"]
    seconds = timed([os.path.join(ws.BIN, "standin"), "drive", "backup", "--port",
                     str(chain.fw.port), "--security", gd.sec, "--hostid", str(gd.hostid),
                     "--storage", str(STORAGE), "--first-snid", "1", tree,
                     os.path.join(work, "index")], env=gd.env)
    chain.end()
    shutil.rmtree(store, ignore_errors=True)
    return seconds


def restic(tree, work, one_core):
    if not shutil.which("restic"):
        print("  restic is not installed (scripts/install-deps installs it)")
        return None
    repo = os.path.join(work, "restic")
    shutil.rmtree(repo, ignore_errors=True)
    env = dict(os.environ, RESTIC_PASSWORD=PASSWORD, RESTIC_CACHE_DIR=os.path.join(work, "rc"))
    if one_core:
        env["GOMAXPROCS"] = "1"
    if timed(["restic", "init", "--repo", repo], env=env) is None:
        return None
    seconds = timed(["restic", "backup", "--repo", repo, tree], env=env)
    shutil.rmtree(repo, ignore_errors=True)
    return seconds


def borg(tree, work):
    if not shutil.which("borg"):
        print("  borg is not installed (scripts/install-deps installs it, as borgbackup)")
        return None
    repo = os.path.join(work, "borg")
    shutil.rmtree(repo, ignore_errors=True)
    env = dict(os.environ, BORG_PASSPHRASE=PASSWORD, BORG_BASE_DIR=os.path.join(work, "bb"),
               BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK="yes")
    if timed(["borg", "init", "--encryption=repokey", repo], env=env) is None:
        return None
    seconds = timed(["borg", "create", repo + "::bench", "."], env=env, cwd=tree)
    shutil.rmtree(repo, ignore_errors=True)
    return seconds


def openssl_speed(algorithm):
    """MB/s of openssl speed for one algorithm, one process, 65408-byte blocks."""
    args = ["openssl", "speed", "-seconds", "3", "-bytes", "65408", "-evp", algorithm]
    if algorithm == "bf-cbc":
        args[2:2] = ["-provider", "legacy", "-provider", "default"]
    r = subprocess.run(args, capture_output=True, text=True)
    for line in reversed(r.stdout.splitlines()):
        m = re.match(r"^\s*%s\s+([0-9.]+)k\s*$" % re.escape(algorithm), line, re.I)
        if m:
            return float(m.group(1)) * 1000 / 1e6
    print("  openssl speed %s gave no figure: %s" % (algorithm, r.stderr.strip()[-200:]))
    return None


def main():
    if "KELNO_BIN" not in os.environ:
        print("bench_backup: KELNO_BIN must name the built programs")
        return 2
    scale = float(os.environ.get("KELNO_BENCH_TREE_MIB", "1024")) / 1024
    base = tempfile.gettempdir()
    want = int(1024 * MIB * scale) * 4
    free = shutil.disk_usage(base).free
    if free < max(want, 16 * MIB):
        print("bench_backup: %d MiB free under %s, %d MiB needed; not run" %
              (free // MIB, base, want // MIB))
        return 0
    scene = ws.Scene()
    try:
        work = scene.root
        tree = os.path.join(work, "tree")
        size = make_tree(tree, scale)
        read_all(tree)
        print("tree %s: %.0f MiB" % (tree, size / MIB))
        hosts = {"fw": scene.host(501), "sn": scene.host(502), "gd": scene.host(901)}
        runs = [
            ("kelno", lambda: kelno(scene, hosts, tree, work, {})),
            ("kelno-nocrypt", lambda: kelno(scene, hosts, tree, work, {"CLIENT_NOCRYPT": 1})),
            ("restic-1core", lambda: restic(tree, work, True)),
            ("restic", lambda: restic(tree, work, False)),
            ("borg", lambda: borg(tree, work)),
        ]
        rate = {}
        for name, run in runs:
            seconds = run()
            rate[name] = size / seconds / 1e6 if seconds else None
        rate["bf-cbc"] = openssl_speed("bf-cbc")
        rate["md5"] = openssl_speed("md5")
        for name in ("kelno", "kelno-nocrypt", "restic-1core", "restic", "borg", "bf-cbc", "md5"):
            print("%s %s MB/s" % (name, "%.3g" % rate[name] if rate[name] else "-"))
        k = rate["kelno"]
        for other in ("bf-cbc", "restic-1core", "borg", "restic"):
            if not k or not rate[other]:
                print("kelno/%s -" % other)
                continue
            line = "kelno/%s %.2f" % (other, k / rate[other])
            # Below 0.8 of the cipher alone the cipher sets the bound.
            if other != "bf-cbc" and rate["bf-cbc"] and 0.8 * rate["bf-cbc"] < rate[other]:
                line += " cipher-bound"
            print(line)
    finally:
        scene.stop()
        scene.tmp.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
