#!/usr/bin/env python3
"""The check of a storage before a backup, at three sizes of the storage: host 501's tree of N
files (KELNO_BENCH_FILES, 200) is backed up onto storage 302 of host 502 on the road
(tests/daemons/roadscene.py) while the storage holds more and more blocks of other hosts
(KELNO_BENCH_STORAGE_BLOCKS, "0,20000,100000": block files of 100 bytes and their records, as
a family's other backups leave them). 501 backs its tree up twice first (the first check may
walk every block file of the storage, which happens once a day), then once at each size, its
files unchanged: that run's check is printed, the blocks it asked about (501's), its seconds
from its queueing to its end, its milliseconds per block asked and per block of the storage,
beside the backup's own seconds; at the end, one line with the unchanged backup's seconds at
each size, its check included and without it (the time before and during a backup, which must
not grow with the other hosts' blocks). Nothing is asserted. Needs KELNO_BIN (the built
programs)."""
import os
import sqlite3
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
for _dir in ("support", "standin", "net", "daemons", "kelnoinstall"):
    sys.path.insert(0, os.path.join(HERE, "..", "tests", _dir))
from bench_versions import check_cost, scene  # noqa: E402
from roadscene import A, B, wait_for  # noqa: E402

# Other hosts' blocks take numbers this far above the storage's newest (the group's counter
# then gives 501's blocks numbers above theirs).
OTHERS_GAP = 10 ** 6


def block_file(store, snid):
    digits = "%010d" % snid
    return os.path.join(store, "backup", "7", "12e", *[digits[i:i + 2] for i in range(0, 10, 2)])


def add_others(sc, store, have, want):
    """Block files and records of another host's backup on storage 302, from have to want."""
    if want <= have:
        return
    db = sqlite3.connect(sc.db, timeout=60)
    try:
        task = db.execute("SELECT id FROM tasks WHERE initiator = 503").fetchone()
        if not task:
            db.execute("INSERT INTO tasks(grp, kind, type, initiator, server, ticket, storage, "
                       "state) VALUES(7, 'backup', 7, 503, 502, 1, 302, 'done')")
            task = db.execute("SELECT id FROM tasks WHERE initiator = 503").fetchone()
        rows = []
        first = (db.execute("SELECT MAX(snid) FROM blocks WHERE storage = 302").fetchone()[0]
                 or 0) + OTHERS_GAP
        for snid in range(first, first + want - have):
            path = block_file(store, snid)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(b"b" * 100)
            rows.append((snid, task[0], "/other/f%d" % snid))
        db.executemany("INSERT INTO blocks(storage, snid, task, cpntname, flag, cpnttype, "
                       "mode_time, size) VALUES(302, ?, ?, ?, 2, 1, 1, 100)", rows)
        db.commit()
    finally:
        db.close()


def backup(sc, src, when):
    """Backs the tree up, each file given the time when first (unless None); (task, seconds)."""
    for d, _sub, names in os.walk(src) if when else ():
        for n in names:
            os.utime(os.path.join(d, n), (when, when))
    start = time.monotonic()
    tid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
    wait_for(lambda: sc.state(tid) in ("done", "failed"), 1800)
    if sc.state(tid) != "done":
        raise SystemExit("the backup did not end done: %s" % (sc.show(tid),))
    return tid, time.monotonic() - start


def main():
    files = int(os.environ.get("KELNO_BENCH_FILES", "200"))
    sizes = [int(x) for x in os.environ.get("KELNO_BENCH_STORAGE_BLOCKS",
                                            "0,20000,100000").split(",")]
    sc, src = scene(files)
    store = os.path.join(sc.root, "store%d" % B)
    have = 0
    unchanged = []
    try:
        # 501's blocks, then a first check (it may walk the storage's block files).
        backup(sc, src, 1500000000)
        backup(sc, src, None)
        for size in sorted(sizes):
            add_others(sc, store, have, size)
            have = max(have, size)
            tid, seconds = backup(sc, src, None)
            asked, checked = check_cost(sc, tid)
            total = sc.query("SELECT COUNT(*) FROM blocks WHERE storage = 302")[0][0]
            print("storage of %d blocks (%d of other hosts): check asked %d blocks in %.3g s, "
                  "%.3g ms a block asked, %.3g ms a block of the storage; the backup %.3g s"
                  % (total, have, asked, checked, 1000 * checked / asked if asked else 0,
                     1000 * checked / total if total else 0, seconds), flush=True)
            unchanged.append((total, seconds, checked))
        print("unchanged backup, from its queueing to its end: " +
              ", ".join("%.3g s at %d blocks (%.3g s without its check)"
                        % (seconds, total, seconds - checked)
                        for total, seconds, checked in unchanged), flush=True)
    finally:
        sc.stop_all()
        sc.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
