"""A peer host that stops talking between two requests does not hold a worker that serves it.

Swept over the workers a peer may be served (filewright and vaultwright, mode 1), with the
host's idle bound shortened to 3 s (WORKER_PEER_IDLE_WAIT): a peer whose program stops after a
request (SIGSTOP: its kernel still acknowledges) is dropped and the worker ends, which frees the
host's task place; a peer that stays alive but idle for longer than the bound keeps its worker,
because its connection layer sends the keep-alives the worker asked for, and is served again."""
import os
import signal
import subprocess
import sys

from workerscene import Scene, Session, Worker, values  # noqa: E402
from kelnotest import check, verdict, wait_for  # noqa: E402

G = 26
BOUND = 3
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
        log = os.path.join(node.app, "log", program + ".lg1")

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

        # The peer stays idle for longer than the bound, alive: its keep-alives keep the worker.
        open(log, "w").close()
        w = Worker(scene, node, program, G, 1)
        s = Session(scene, peer, w, service)
        check(s.ready and w.worker_pid() and served(s), "%s: the peer is served" % program)
        seen = wait_for(lambda: open(log, errors="replace").read().count("Receiving NOP pkt")
                        >= BOUND + 2, 60)
        check(seen, "%s: the idle peer sends keep-alives over more than the bound" % program)
        check(w.proc.poll() is None and served(s), "%s: the idle peer is served again" % program)
        s.close()
        check(w.finish() == 0, "%s: the worker ends with its session" % program)
finally:
    scene.stop()
sys.exit(verdict())
