"""System-call faults injected into the workers on the road of faultroad.py (host 501's tree
backed up onto storage 302 of host 502), one cell each: through the file layer's own hook
(a write, sync or rename of the storage's worker, a write of a restore) or, where the hook
does not reach, a small preloaded library (a read of the source's file, its open failing with
too many open files), or through the socket-call table (the source's worker's connection with
the storage reset), all armed by KELNO_FAULT in one format. The fault is set in the environment
of the host's taskwright, which its workers inherit: that taskwright is started again with it
for the cell's task, and again without it after.

Each cell judges: the fault fired (its hook says so in the host's logs, the program's own log
that it was armed and fired where the hook is the program's); the task ends, done or
failed, within a bound; the fault is answered with its
reason in words (the storage's meaning of its code, the system's reason); no block is counted
or left that was not answered as stored, the storage's used space equals its block files and
the reception folder is empty; the next backup ends done. At the end a restore gives the tree
back (bytes, times, modes)."""

import os
import sys
import time

from faultroad import (A, B, FAULT_END_BOUND as END_BOUND, FaultRoad, RoadScene, check,  # noqa
                       wait_for)
from roadscene import same_tree  # noqa: E402
from kelnotest import verdict  # noqa: E402
from kelnolog import Log  # noqa: E402
from workerscene import file_fault, syscall_fault  # noqa: E402


def restart_tw(sc, host, env=None):
    sc.stop_tw(sc.tws[host])
    sc.start_tw(host, env)


# Each cell gives the host whose taskwright gets the fault, its environment, the task, the
# words of its answer, and the program whose own log must say that its fault was armed and
# fired (None for the preloaded library, which says so in its own file).
def storage_cell(op, err, words):
    """A fault of the storage's worker on the block's reception file (its folder)."""
    def cell(road):
        return (B, file_fault(op, 1, err, os.path.join(road.store, "backup")), "backup", words,
                "vaultwright")
    return cell


def source_cell(spec, words):
    """A fault of the source's worker on the big file."""
    def cell(road):
        return A, syscall_fault(spec), "backup", words, None
    return cell


def restore_cell(op, err, words):
    """A fault of the source's worker on the restored files."""
    def cell(road):
        return (A, file_fault(op, 1, err, os.path.join(road.sc.root, "faulted")), "restore",
                words, "filewright")
    return cell


def socket_cell(call, n, err, words):
    """A fault of the n-th socket call of that name in the source's worker (the socket
    table's, armed when its log starts): its connection with the storage fails as a cut or
    reset one does."""
    def cell(road):
        return (A, {"KELNO_FAULT": "%s:%d:%s::filewright" % (call, n, err)}, "backup", words,
                "filewright")
    return cell


WRITE_FAILED = "the block cannot be written on the storage's disk (Input/output error)"
CELLS = [
    ("write ENOSPC", storage_cell("write", "ENOSPC",
                                  "the storage's disk is full (No space left on device)")),
    ("write EIO", storage_cell("write", "EIO", WRITE_FAILED)),
    ("fsync EIO", storage_cell("fsync", "EIO", WRITE_FAILED)),
    ("rename EIO", storage_cell("rename", "EIO", WRITE_FAILED)),
    ("read EIO", source_cell("read:1:EIO:big.raw:filewright",
                             "big.raw' has failed: the file cannot be read (Input/output error)")),
    ("open EMFILE", source_cell("open:1:EMFILE:big.raw:filewright",
                                "big.raw' has failed: the file cannot be read (Too many open "
                                "files)")),
    # The worker's data path gathers its TLS records and hands them to sendmsg: the 20th is
    # well inside the backup's blocks. A lost storage connection fails the task, its answer
    # naming the connection.
    ("sendmsg ECONNRESET", socket_cell("sendmsg", 20, "ECONNRESET",
                                       "Connection error with the sn")),
    ("restore write EIO", restore_cell("write", "EIO", "Input/output error")),
]


def fault_lines(app):
    """The lines of the host's logs that say a fault hook fired: the file layer's own, and the
    preloaded library's (log/syscall_fault.log)."""
    found = []
    logdir = os.path.join(app, "log")
    for name in sorted(os.listdir(logdir)) if os.path.isdir(logdir) else []:
        with open(os.path.join(logdir, name), errors="replace") as f:
            found += [l.strip() for l in f if "Test hook: this" in l or l.startswith("fired ")]
    return found


def run_cell(road, name, make):
    sc = road.sc
    host, env, kind, words, program = make(road)
    fired_before = set(fault_lines(sc.app(host)))
    log = Log(sc.app(host), program) if program and env else None
    mark = log.mark() if log else None
    # A restore cell restores what a backup of its own left, when none ran before it (the
    # cell run alone by name).
    if kind == "restore" and not road.backed_up:
        road.after("before " + name)
    restart_tw(sc, host, env)
    if kind == "backup":
        tid = road.backup(fresh=True)
    else:
        redir = os.path.join(sc.root, "faulted")
        os.makedirs(redir, exist_ok=True)
        tid = road.restore(redir)
    start = time.monotonic()
    state = sc.wait_state(tid, END_BOUND)
    answers = sc.show(tid)[1]
    failed = [a for a in answers if "i4:0\t" not in a]
    told = sc.told(tid, [a[:300] for a in failed])
    print("[%s] %s after %.1f s: %s" % (name, kind, time.monotonic() - start, told), flush=True)
    check(state in ("done", "failed"), "%s: the task ends: %s" % (name, told))
    check(any(words in a for a in answers), "%s: the fault is answered with its reason (%s): %s"
          % (name, words, told))
    # The fault itself fired, as its hook says in the host's logs: a cell whose fault never
    # matched would otherwise pass on another failure's words.
    if env is not None:
        fired = [l for l in fault_lines(sc.app(host)) if l not in fired_before]
        check(fired, "%s: its fault fired (the host's logs say so)" % name)
    if log:
        call, n, err = env["KELNO_FAULT"].split(":")[:3]
        said = log.since(mark)
        check("Test hook armed: the %s-th %s" % (n, call) in said and
              "Test hook: this %s fails" % call in said,
              "%s: %s's log says its fault was armed and fired: %s" % (name, program, said[-3000:]))
    if kind == "backup":
        check(state == "failed", "%s: a block not stored fails the backup: %s" % (name, told))
    # The driver talks to the initiator's worker: a failure it answered is named by its host
    # (a restore's elements failed, by the host they failed on), and a backup's reason is the
    # block's failure in its words (the blocks after it may have been answered stored).
    if state == "failed":
        reason = sc.show(tid)[0].get("REASON", "")
        named = ("the worker of host %d" % A in reason or
                 (kind != "backup" and "failed on host %d, the first: " % A in reason))
        check(named and (kind != "backup" or words in reason),
              "%s: the reason names whose worker failed the task and why: %s" % (name, told))
    restart_tw(sc, host)
    road.workers_gone()
    road.judge_left(name)
    check(not road.incoming(), "%s: nothing left in the reception folder: %s"
          % (name, road.incoming()))
    # A full disk is marked on the storage's record; the storage host's next pass, finding
    # room, clears the mark.
    check(wait_for(lambda: road.record().get("FS_FULL") == "0", 30),
          "%s: the storage is not left marked full: %s" % (name, road.record()))
    tid = road.backup()
    state = sc.wait_state(tid, END_BOUND)
    if check(state == "done", "%s: the next backup ends done: %s" % (name, sc.told(tid))):
        road.backed_up = True
    road.judge_left(name + ", next backup", answered=True)


def main():
    sc = RoadScene()
    try:
        road = FaultRoad(sc)
        road.start()
        only = sys.argv[1:]
        for name, make in CELLS:
            if not only or name in only:
                run_cell(road, name, make)
        # The tree as the last backup left it.
        redir = os.path.join(sc.root, "restored")
        os.mkdir(redir)
        rid = road.restore(redir)
        check(sc.wait_state(rid, END_BOUND) == "done", "the restore ends done: %s"
              % sc.told(rid))
        diff = same_tree(road.src, redir + road.src)
        check(diff is None, "the restored tree is the source's: %s" % diff)
        sc.stop_all()
    finally:
        sc.stop()
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
