"""Migrations that fail part-way, on the road (taskwrights, linkwrights, the real filewright and
vaultwright; host 501's tree backed up onto storage 302 of host 502, storage 303 on host 503):
- a destination that fills: 303 lives on a small file system (a tmpfs of 3 MiB) that the big
  file's block does not fit; the migration 302 -> 303 fails, its failed block says why in the
  storage's words, and the blocks it moved are recorded on 303 and gone from 302, the others
  still recorded and stored on 302; with room again, the migration run again moves the rest;
- the source's worker killed with signal 9 in the middle of a migration 303 -> 302 (its upload
  slowed so that the big file's block is under way): the task fails, the blocks whose answer
  was lost are removed by the storages' check tasks, and every block is recorded once, where
  its file is; the migration run again moves the rest.
After each fault, every block file of both storages is a stored record and every stored record
a block file, each block of the tree is recorded exactly once, the used space of both storages
equals their block files, a restore from each storage is done and the two give back every file
whole (a file's content and times never left on different storages), and after the migration
run again the restore from its destination is identical to the tree. The full destination needs root (a mount); without it that scene is
reported skipped and the other runs."""

import os
import random
import signal
import sqlite3
import subprocess
import sys
import time

from roadscene import (A, B, PAST, R, RoadScene, block_bytes, check, same_tree,  # noqa: E402
                       settled_used, verdict, wait_for)
from roadscene import tree as tree_of  # noqa: E402

TMPFS_MB = 3
BIG = 4 * 1024 * 1024
SLOW = 4000  # kbit/s: the big block takes some eight seconds
STORE = {302: B, 303: R}


def make_tree(root):
    """60 small files in three folders and one of BIG bytes whose blocks come late."""
    rng = random.Random(303)
    for i in range(60):
        p = os.path.join(root, "d%d" % (i % 3), "f%02d.txt" % i)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(rng.randbytes(rng.randint(100, 8000)))
        os.utime(p, (PAST + i, PAST + i))
    p = os.path.join(root, "zz", "big.bin")
    os.makedirs(os.path.dirname(p))
    with open(p, "wb") as f:
        f.write(rng.randbytes(BIG))
    os.utime(p, (PAST, PAST))
    for rel in ("d0", "d1", "d2", "zz", ""):
        os.utime(os.path.join(root, rel), (PAST, PAST))
    return root


def mount_tmpfs(path, mb, remount=False):
    os.makedirs(path, exist_ok=True)
    if os.geteuid() != 0:
        return "mounting a tmpfs needs root"
    opts = "size=%dm,mode=0755" % mb + (",remount" if remount else "")
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", opts, "tmpfs", path],
                       capture_output=True, text=True)
    return None if r.returncode == 0 else "mount: " + r.stderr.strip()


class Migrations:
    def __init__(self, sc, paths):
        self.sc, self.paths = sc, paths

    def rows(self, sql, *args):
        db = sqlite3.connect("file:%s?mode=ro" % self.sc.db, uri=True, timeout=30)
        try:
            return db.execute(sql, args).fetchall()
        finally:
            db.close()

    def files(self, sid):
        """The block numbers of the storage's block files."""
        top = os.path.join(self.paths[sid], "backup", "%x" % 7, "%x" % sid)
        out = set()
        for dirpath, dirs, names in os.walk(top):
            for name in names:
                out.add(int(os.path.relpath(os.path.join(dirpath, name), top)
                            .replace(os.sep, "")))
        return out

    def settled(self):
        """No check task open, and every block file of both storages a stored record."""
        if self.rows("SELECT COUNT(*) FROM tasks WHERE kind = 'local' AND state = 'open'")[0][0]:
            return False
        return all(self.files(sid) <= {r[0] for r in self.rows(
            "SELECT snid FROM blocks WHERE storage = ? AND stored = 1", sid)} for sid in STORE)

    def judge(self, what, blocks):
        """Every block recorded once, where its file is; the used space of both storages."""
        check(wait_for(self.settled, 90), "%s: the check tasks removed the blocks whose answer "
              "was lost" % what)
        for sid, host in STORE.items():
            stored = {r[0] for r in self.rows("SELECT snid FROM blocks WHERE storage = ? AND "
                                              "stored = 1", sid)}
            files = self.files(sid)
            check(stored == files, "%s: storage %d's block files are its stored records: %s"
                  % (what, sid, sorted(stored ^ files)))
            used, size, count = settled_used(self.sc, host, sid, self.paths[sid])
            check(used == size, "%s: storage %d's used space %s = %d bytes of %d block files"
                  % (what, sid, used, size, count))
        got = sorted(self.rows("SELECT cpntname, flag FROM blocks WHERE stored = 1"))
        check(got == blocks, "%s: every block of the tree recorded once (%d records for %d "
              "blocks)" % (what, len(got), len(blocks)))

    def halves(self, what, tree):
        """A restore from each storage ends done, and together they give back every file of
        the tree whole (bytes, time, mode), each from one storage only: no component was left
        split between the two, and none written empty or undated."""
        sc, got = self.sc, {}
        for sid in STORE:
            redir = os.path.join(sc.root, "half-%s-%d" % (what, sid))
            os.mkdir(redir)
            rid = sc.task("restore", 7, A, sid, "REDIR=" + redir)
            check(sc.wait_state(rid, 120) == "done", "%s: the restore from %d ends done: %s"
                  % (what, sid, sc.show(rid)))
            files = {rel: v for rel, v in tree_of(redir + tree).items() if v[0] == "file"}
            check(not set(files) & set(got), "%s: restored from both storages: %s"
                  % (what, sorted(set(files) & set(got))))
            got.update(files)
        want = {rel: v for rel, v in tree_of(tree).items() if v[0] == "file"}
        wrong = sorted(rel for rel in set(want) | set(got) if rel not in got or rel not in want
                       or got[rel][3] != want[rel][3] or got[rel][4] != want[rel][4]
                       or got[rel][2] // 10**9 != want[rel][2] // 10**9)
        check(not wrong, "%s: the two restores give back the tree's files whole: %s"
              % (what, wrong[:5]))

    def migrate(self, src, dst):
        tid = self.sc.task("migrate", 7, src, dst)
        return tid

    def rerun(self, what, src, dst, tree):
        """The migration run again ends done, and the restore from dst is the tree."""
        sc = self.sc
        tid = self.migrate(src, dst)
        check(sc.wait_state(tid, 120) == "done", "%s: the migration run again ends done: %s"
              % (what, sc.show(tid)))
        check(not self.files(src), "%s: storage %d emptied" % (what, src))
        redir = os.path.join(sc.root, "restored-%d" % dst)
        os.mkdir(redir)
        rid = sc.task("restore", 7, A, dst, "REDIR=" + redir)
        check(sc.wait_state(rid, 120) == "done", "%s: the restore from %d ends done: %s"
              % (what, dst, sc.show(rid)))
        diff = same_tree(tree, redir + tree)
        check(diff is None, "%s: the tree restored from %d is the source's: %s"
              % (what, dst, diff))


def storage_record(sc, host, sid):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "PSESS"))}
    env.update(KELNODIR=sc.app(host), YB_PROBE_LEVEL="0")
    r = subprocess.run([os.path.join(os.environ["KELNO_BIN"], "yb_probe"), "storage-get",
                        str(sid)], env=env, capture_output=True, text=True, timeout=30)
    return dict(line.split(" ", 1) for line in r.stdout.splitlines() if " " in line)


def destination_fills(sc, m, disk, blocks, tree):
    tid = m.migrate(302, 303)
    check(sc.wait_state(tid, 120) == "failed", "full: the migration ends failed: %s"
          % (sc.show(tid),))
    answers = "\n".join(sc.show(tid)[1])
    check("the storage's disk is full" in answers, "full: the failed block says why: %s"
          % answers[-600:])
    check(m.files(303) and m.files(302), "full: blocks on both storages: %d on 302, %d on 303"
          % (len(m.files(302)), len(m.files(303))))
    m.judge("full", blocks)
    m.halves("full", tree)
    skip = mount_tmpfs(disk, 64, remount=True)
    check(skip is None, "room again: %s" % skip)
    check(wait_for(lambda: storage_record(sc, R, 303).get("FS_FULL") == "0", 30),
          "room again: the mark is cleared: %s" % storage_record(sc, R, 303))
    m.rerun("full", 302, 303, tree)


def source_killed(sc, m, blocks, tree, prefs):
    # The source host's worker sends slowly, so that the big block is under way for seconds.
    path = os.path.join(sc.app(R), "conf", "client.conf")
    with open(path + ".new", "w") as f:
        f.write(prefs + "KELNO_UPLOAD_SPEED %d\n" % SLOW)
    os.replace(path + ".new", path)
    before = len(m.files(302))
    tid = m.migrate(303, 302)
    # The first round is recorded on 302, and the second is under way: its small blocks have
    # landed there (their answer comes at the round's end), the big one, its last, arrives.
    check(wait_for(lambda: len(m.rows("SELECT snid FROM blocks WHERE storage = 302 AND "
                                      "stored = 1")) >= before + 64 and
                   len(m.files(302)) >= before + 64 + 16, 90),
          "killed: a first round of blocks moved, the second under way")
    pids = sc.pids(R, "vaultwright")
    check(pids, "killed: the source's worker runs")
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    check(sc.wait_state(tid, 90) == "failed", "killed: the migration ends failed: %s"
          % (sc.show(tid),))
    with open(path + ".new", "w") as f:
        f.write(prefs)
    os.replace(path + ".new", path)
    check(m.files(303), "killed: blocks left on 303: %d" % len(m.files(303)))
    # The round under way had its records made on 302: the check of 302 removes what of it
    # landed.
    checks = lambda: m.rows("SELECT id, state FROM tasks WHERE kind = 'local' AND "  # noqa
                            "type = 103 AND storage = 302")
    check(wait_for(lambda: checks() and all(c[1] == "done" for c in checks()), 90),
          "killed: storage 302's check task ran: %s" % checks())
    # The round's small blocks landed before the big one: found there, then removed.
    answers = [a for c in checks() for a in sc.show(c[0])[1]]
    check(any("DORV_CHECK_DB i4:0" in a and "ERR=1" in a for a in answers) and
          any("DORV_RM_FILE i4:0" in a and "RESULT=1" in a for a in answers),
          "killed: the check found blocks that had landed and removed them: %s"
          % [a[:200] for a in answers])
    m.judge("killed", blocks)
    m.halves("killed", tree)
    m.rerun("killed", 303, 302, tree)


def main():
    sc = RoadScene()
    mounted = None
    try:
        disk = os.path.join(sc.root, "disk")
        skip = mount_tmpfs(disk, TMPFS_MB)
        mounted = None if skip else disk
        paths = {302: os.path.join(sc.root, "store%d" % B),
                 303: os.path.join(disk if mounted else sc.root, "store%d" % R)}
        sc.setup((A, B, R))
        for sid, host in STORE.items():
            sc.must("storage", "add", sid, 7, host, "PATH=" + paths[sid], "TOTALSPACE=100000000")
        tree = make_tree(os.path.join(sc.app(A), "data", "Documents"))
        tid = sc.task("backup", 7, "%d:%s" % (A, tree), 302)
        for h in (A, B, R):
            sc.install(h)
        with open(os.path.join(sc.app(R), "conf", "client.conf")) as f:
            prefs = f.read()
        for h in (B, R, A):
            sc.start_tw(h)
        check(sc.wait_state(tid, 120) == "done", "the backup ends done: %s" % (sc.show(tid),))
        m = Migrations(sc, paths)
        blocks = sorted(m.rows("SELECT cpntname, flag FROM blocks WHERE stored = 1"))
        check(len(blocks) == 2 * 61 + 5, "the tree's blocks: %d" % len(blocks))
        start = time.monotonic()
        if skip:
            print("skipped the full destination: %s" % skip, flush=True)
            tid = m.migrate(302, 303)
            check(sc.wait_state(tid, 120) == "done", "the migration ends done: %s"
                  % (sc.show(tid),))
        else:
            destination_fills(sc, m, disk, blocks, tree)
            print("[full] %.1f s" % (time.monotonic() - start), flush=True)
        start = time.monotonic()
        source_killed(sc, m, blocks, tree, prefs)
        print("[killed] %.1f s" % (time.monotonic() - start), flush=True)
        sc.stop_all()
    finally:
        sc.stop()
        if mounted:
            subprocess.run(["umount", "-l", mounted], capture_output=True)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
