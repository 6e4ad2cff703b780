"""A peer host that sends no requests does not hold a worker that serves it.

Swept over the workers a peer may be served (filewright and vaultwright, mode 1), with the
host's idle bound shortened to 3 s (WORKER_PEER_IDLE_WAIT); each case ends the worker, which
frees the host's task place:
- a peer whose program stops after a request (SIGSTOP: its kernel still acknowledges) is
  dropped at the bound;
- a peer that stays alive but sends no request is dropped at the bound, although its connection
  layer answers the worker's keep-alives all along (before: each keep-alive restarted the bound,
  and it held the worker for ever);
- a peer that sends a request that costs nothing every 0.95 of the bound is dropped once its
  idle share runs out, within two bounds (before: it held the worker for ever);
- a block (DORV_BKP_FILE) whose rows never end, one byte a second (well within the wait for
  each value), ends the worker once the rows fall behind the pace a request must keep (30 s of
  grace, then 512 bytes a second), and the waits for those rows buy no idle credit (before: the
  worker served it for as long as it came, and every second counted as busy)."""
import os
import re
import signal
import subprocess
import sys
import time

from workerscene import Scene, Session, Worker, values  # noqa: E402
from kelnotest import check, verdict, wait_for  # noqa: E402
from kelnolog import Log  # noqa: E402

G = 26
BOUND = 3
# A served peer may idle this many times as long as its requests kept the worker busy.
IDLE_PER_BUSY = 31
# The grace of a request's rows before their pace is held to (YB_WORKER_PACE_GRACE).
PACE_GRACE = 30
UNKNOWN = [[3, "Unknown transac"]]
WORKERS = [("filewright", "serv_fs", "FILEWRIGHT"), ("vaultwright", "serv_sn", "VAULTWRIGHT")]

scene = Scene()
node = scene.host(20)
peer = scene.host(10)


def served(s):
    """One request the worker answers at no cost: a transaction a peer is not offered."""
    return [values(r) for r in s.call("DORV_RM_FILE", "l:")] == UNKNOWN


try:
    for program, service, prefix in WORKERS:
        node.conf("user", WORKER_PEER_IDLE_WAIT=BOUND, **{prefix + "_LOGLEVEL": 8})
        log = Log(node.app, program)

        # The peer stops after its first request.
        w = Worker(scene, node, program, G, 1)
        s = Session(scene, peer, w, service)
        check(s.ready and w.worker_pid() and served(s), "%s: the peer is served" % program)
        s.proc.send_signal(signal.SIGSTOP)
        try:
            status = w.finish(timeout=120)
        except subprocess.TimeoutExpired:
            status = None
        check(status is not None, "%s: the worker ends when the stopped peer's bound passes: %s"
              % (program, w.lines[-3:]))
        s.proc.send_signal(signal.SIGCONT)
        s.proc.kill()
        s.proc.wait()

        # The peer stays alive and idle: its keep-alives do not keep the worker.
        idle_mark = log.mark()
        w = Worker(scene, node, program, G, 1)
        s = Session(scene, peer, w, service)
        check(s.ready and w.worker_pid() and served(s), "%s: the peer is served" % program)
        start = time.monotonic()
        status = w.finish(timeout=10 * BOUND)
        took = time.monotonic() - start
        nops = log.since(idle_mark).count("Receiving NOP pkt")
        check(status is not None and BOUND - 0.5 <= took < 2 * BOUND,
              "%s: the idle peer is dropped at the bound (%.1f s)" % (program, took))
        check(nops >= 1, "%s: the idle peer answered keep-alives meanwhile (%d)" % (program, nops))
        s.proc.kill()
        s.proc.wait()

        # A request that costs nothing every 0.95 of the bound: dropped once the share is out.
        trickle_mark = log.mark()
        w = Worker(scene, node, program, G, 1)
        s = Session(scene, peer, w, service)
        check(s.ready and w.worker_pid() and served(s), "%s: the peer is served" % program)
        start = time.monotonic()
        trickled = 0
        while time.monotonic() - start < 10 * BOUND:
            try:
                w.proc.wait(timeout=0.95 * BOUND)
                break
            except subprocess.TimeoutExpired:
                pass
            if served(s):
                trickled += 1
        took = time.monotonic() - start
        status = w.finish(timeout=10 * BOUND)
        # The share follows the worker's busy time as it measured it: on a busy machine even a
        # request that costs nothing keeps it busy a while, which the bound grants 31 times.
        said = re.findall(r"idled (\d+) ms over (\d+) ms of requests\)?: dropped",
                          log.since(trickle_mark))
        busy = int(said[-1][1]) / 1000 if said else 0
        check(status is not None and trickled >= 1 and said and
              took < 2 * BOUND + 1 + IDLE_PER_BUSY * busy,
              "%s: the trickling peer is dropped within two bounds and its share (%.1f s, %d "
              "requests, %s)" % (program, took, trickled, said[-1:]))
        s.proc.kill()
        s.proc.wait()

        if program == "vaultwright":
            # A block whose rows trickle: the worker ends within the pace's grace.
            node.storage_set(300, G, 100 << 20, 0, os.path.join(scene.root, "store"))
            pace_mark = log.mark()
            w = Worker(scene, node, program, G, 1)
            s = Session(scene, peer, w, service)
            check(s.ready and w.worker_pid(), "%s: the peer is served" % program)
            s.cmd("send", "DORV_BKP_FILE", 1, 0, "u4:300", "u4:7")
            s.line()
            start = time.monotonic()
            rows = 0
            while time.monotonic() - start < PACE_GRACE + 30 and w.proc.poll() is None:
                s.cmd("write", 0, "b:00")
                if s.line() != "ok":
                    break
                rows += 1
                try:
                    w.proc.wait(timeout=1)
                except subprocess.TimeoutExpired:
                    pass
            took = time.monotonic() - start
            status = w.finish(timeout=60)
            text = log.since(pace_mark)
            check(status is not None and rows >= PACE_GRACE - 5 and took < PACE_GRACE + 15 and
                  "came slower than 512 bytes a second" in text,
                  "%s: the trickled block ends the worker after the pace's grace (%.1f s, %d "
                  "rows)" % (program, took, rows))
            s.proc.kill()
            s.proc.wait()

        # A peer that ends its session after a request: the worker ends with it.
        w = Worker(scene, node, program, G, 1)
        s = Session(scene, peer, w, service)
        check(s.ready and w.worker_pid() and served(s), "%s: the peer is served" % program)
        s.close()
        check(w.finish() == 0, "%s: the worker ends with its session" % program)
finally:
    scene.stop()
sys.exit(verdict())
