"""Faults in the middle of a backup on the road (taskwrights, linkwrights, the real filewright
and vaultwright, tasks from `standin admin` lines), one after the other on one pair of hosts
whose storage host serves one task at a time; after each, the next backup and a restore (see
faultroad.py):
- the storage's worker killed with signal 9 while a block arrives: the task ends failed, the
  half-received block is never counted nor restored;
- the group server killed with signal 9 in the middle of a task (its driver with it): the
  workers and connectors of both hosts end, and once the server is back its watch marks the
  task failed (its driver's lock is free) within seconds, the block under way (which may have
  landed with its answer lost) is removed from the storage by the storage's check task, and the
  next backup runs;
- the storage's file system filling up (a small tmpfs, a file of another user taking the rest):
  the backup fails, the storage still serves a restore while full, and takes blocks again
  once its file system has room.
The last scene needs root (a mount); without it, it is reported skipped and the others run."""

import os
import subprocess
import sys
import time

from faultroad import (A, B, SID, FaultRoad, RoadScene, check, group_server, kill,  # noqa: E402
                       wait_for)
from roadscene import same_tree  # noqa: E402
from kelnotest import verdict  # noqa: E402

# The storage's file system in the full-disk scene.
TMPFS_MB = 64


def mount_tmpfs(path):
    os.makedirs(path, exist_ok=True)
    if os.geteuid() != 0:
        return "mounting a tmpfs needs root"
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm,mode=0755" % TMPFS_MB, "tmpfs",
                        path], capture_output=True, text=True)
    return None if r.returncode == 0 else "mount: " + r.stderr.strip()


def storage_worker_killed(road):
    sc = road.sc
    road.slow(True)
    tid = road.backup(fresh=True)
    check(road.mid_block(), "a block is arriving")
    kill(sc.pids(B, "vaultwright"), "the storage's worker")
    check(sc.wait_state(tid) == "failed", "worker killed: the task ends failed: %s"
          % (sc.show(tid),))
    road.workers_gone()
    road.judge_left("worker killed", used=False)
    road.judge_recorded("worker killed")
    road.after("worker killed")


def group_server_killed(road):
    sc = road.sc
    road.slow(True)
    tid = road.backup(fresh=True)
    check(road.mid_block(), "a block is arriving")
    group, pids, drivers = group_server(sc)
    check(len(pids) >= 2 and drivers, "the group server and the task's driver run: %s, %s"
          % (pids, drivers))
    kill(pids, "the group server")
    group.wait()
    # Neither host keeps a worker or a connector of the task whose driver is gone.
    road.workers_gone()
    check(sc.state(tid) == "open", "group server killed: the task is left open while no "
          "server runs: %s" % (sc.show(tid),))
    # Back, the server's watch finds the dead driver's lock free and fails the task (it looks
    # every second).
    sc.ports["group"] = sc.start("group", 901, "--lifetime", 900)
    start = time.monotonic()
    state = sc.wait_state(tid, 15)
    print("[group] task %s %.1f s after the server is back" % (state, time.monotonic() - start),
          flush=True)
    check(state == "failed", "group server killed: the task is marked failed: %s"
          % (sc.show(tid),))
    road.judge_left("group server killed")
    road.judge_recorded("group server killed")
    road.after("group server killed")


def file_system_full(road):
    sc = road.sc
    if not road.backed_up:
        road.after("before the disk fills")
    # Another user's file beside the storage takes all but 2 MiB: the big file's block cannot
    # land.
    st = os.statvfs(road.store)
    filler = os.path.join(os.path.dirname(road.store), "filler")
    with open(filler, "wb") as f:
        f.write(b"\0" * (st.f_bavail * st.f_frsize - 2 * 1024 * 1024))
    tid = road.backup(fresh=True)
    check(sc.wait_state(tid) == "failed", "disk full: the backup ends failed: %s"
          % (sc.show(tid),))
    check(road.record().get("FS_FULL") == "1", "the storage's file system is marked full: %s"
          % road.record())
    road.judge_left("disk full")
    check(not road.incoming(), "disk full: no partial block left: %s" % road.incoming())
    # Full, it still serves a restore: the tree as last backed up (the big file's new bytes
    # never landed).
    redir = os.path.join(sc.root, "restored-full")
    os.mkdir(redir)
    rid = sc.task("restore", 7, A, SID, "REDIR=" + redir)
    check(sc.wait_state(rid) == "done", "disk full: a restore ends done: %s" % (sc.show(rid),))
    diff = same_tree(road.backed, redir + road.src)
    check(diff is None, "disk full: the restored tree is the one backed up: %s" % diff)
    # Room again: the next pass of the storage host's taskwright clears the mark.
    os.unlink(filler)
    check(wait_for(lambda: road.record().get("FS_FULL") == "0", 30),
          "room again: the mark is cleared: %s" % road.record())
    road.after("disk full")


def main():
    sc = RoadScene()
    mounted = None
    try:
        # The storage's file system: a tmpfs of its own, the storage in a folder of it.
        disk = os.path.join(sc.root, "disk")
        skip = mount_tmpfs(disk)
        mounted = None if skip else disk
        road = FaultRoad(sc, os.path.join(disk, "store%d" % B))
        road.start()
        # The scenes named on the command line (all by default).
        only = sys.argv[1:]
        for name, scene in (("worker", storage_worker_killed), ("group", group_server_killed),
                            ("full", file_system_full)):
            if only and name not in only:
                continue
            if name == "full" and skip:
                print("skipped the full file system: %s" % skip, flush=True)
                continue
            start = time.monotonic()
            scene(road)
            print("[%s] %.1f s" % (name, time.monotonic() - start), flush=True)
        sc.stop_all()
    finally:
        sc.stop()
        if mounted:
            subprocess.run(["umount", "-l", mounted], capture_output=True)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
