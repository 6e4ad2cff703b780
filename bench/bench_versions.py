#!/usr/bin/env python3
"""Time per block of a backup run after many versions, beside the first run's: host 501's tree
of N files (KELNO_BENCH_FILES, 200) in ten folders is backed up onto storage 302 of host 502 on
the road (tests/daemons/roadscene.py) V times (KELNO_BENCH_VERSIONS, 8), every file given a new
time before each run, so that each run sends every block again while the stand-in group
daemon's records grow by a version (its storage checked before each run). A run is timed from
its queueing to its end, the pairing of the two hosts included. Printed: the seconds per block
of the first run (the baseline, measured in the same run), of the last, and their ratio; beside
each run, the check of the storage before it (from its queueing to its end, and the blocks it
asked about: the initiator's blocks on the storage). Nothing is asserted. Needs KELNO_BIN (the
built programs)."""
import os
import re
import sqlite3
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
for _dir in ("support", "standin", "net", "daemons", "kelnoinstall"):
    sys.path.insert(0, os.path.join(HERE, "..", "tests", _dir))
from roadscene import A, B, RoadScene, wait_for  # noqa: E402


def check_cost(sc, tid):
    """(blocks asked, seconds from queueing to end) of the checks made for backup tid."""
    db = sqlite3.connect("file:%s?mode=ro" % sc.db, uri=True, timeout=30)
    try:
        rows = db.execute("SELECT o.task, o.queued, k.at FROM care_orders o JOIN care_checked k "
                          "ON k.task = o.task WHERE o.backup = ? AND o.what IN ('check', "
                          "'recheck')", (tid,)).fetchall()
    finally:
        db.close()
    asked, seconds = 0, 0.0
    for task, queued, ended in rows:
        seconds += (ended - queued) / 1000
        for a in sc.show(task)[1]:
            m = re.search(r"(\d+) of (\d+) blocks recorded", a)
            if m:
                asked += int(m.group(2))
    return asked, seconds


def scene(files):
    """The road of 501 and 502 with storage 302 on 502, their taskwrights started, and 501's
    tree of files of 2000 bytes in ten folders: (scene, tree)."""
    sc = RoadScene()
    sc.setup((A, B))
    sc.storage(302, B)
    src = os.path.join(sc.app(A), "data", "tree")
    for i in range(files):
        p = os.path.join(src, "d%02d" % (i % 10), "f%04d.txt" % i)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(os.urandom(2000))
    for h in (A, B):
        sc.install(h)
    for h in (B, A):
        sc.start_tw(h)
    return sc, src


def runs(files, versions):
    """(blocks, seconds, check's blocks, check's seconds) of each run."""
    sc, src = scene(files)
    out = []
    try:
        for v in range(versions):
            when = 1500000000 + 1000 * v
            for d, _sub, names in os.walk(src):
                for n in names:
                    os.utime(os.path.join(d, n), (when, when))
            start = time.monotonic()
            tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
            wait_for(lambda: sc.state(tid) in ("done", "failed"), 1800)
            seconds = time.monotonic() - start
            if sc.state(tid) != "done":
                raise SystemExit("run %d did not end done: %s" % (v + 1, sc.show(tid)))
            blocks = sum(1 for a in sc.show(tid)[1] if "DORV_BKP_EXEC" in a)
            asked, checked = check_cost(sc, tid)
            print("run %d: %d blocks in %.3g s; its check before it: %d blocks in %.3g s"
                  % (v + 1, blocks, seconds, asked, checked), flush=True)
            out.append((blocks, seconds, asked, checked))
    finally:
        sc.stop_all()
        sc.stop()
    return out


def main():
    files = int(os.environ.get("KELNO_BENCH_FILES", "200"))
    versions = max(2, int(os.environ.get("KELNO_BENCH_VERSIONS", "8")))
    out = runs(files, versions)
    (b1, s1, _a1, _c1), (bn, sn, an, cn) = out[0], out[-1]
    print("backup run %d of %d files after %d versions: %d blocks, %.3g s, %.3g ms/block"
          % (versions, files, versions - 1, bn, sn, 1000 * sn / bn))
    print("its check: %d blocks, %.3g s, %.3g ms/block"
          % (an, cn, 1000 * cn / an if an else 0))
    print("baseline, run 1: %d blocks, %.3g s, %.3g ms/block" % (b1, s1, 1000 * s1 / b1))
    print("ratio last/first per block: %.3g" % ((sn / bn) / (s1 / b1)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
