"""The workers' common frame, through the connector's hand-over: which session is served in
each mode, which transactions a peer host is offered, signal 15 (also in the middle of a block)
and the connector's refusal of a service that is not the program's."""

import os
import signal
import sys

from workerscene import Scene, Session, Worker, send_partial_block, values  # noqa: E402  (sets the path)
from kelnotest import check, verdict  # noqa: E402

scene = Scene()
node = scene.host(20)
client = scene.host(10)
gd = scene.host(30)
node.storage_set(300, 26, 1 << 30, 0)
UNKNOWN = [[3, "Unknown transac"]]

try:
    # Server mode: filewright offers a peer neither the backup nor the restore execution.
    w = Worker(scene, client, "filewright", 26, 1)
    s = Session(scene, node, w, "serv_fs")
    check(s.ready and w.worker_pid(), "filewright mode 1 acknowledged")
    for name in ("DORV_BKP_EXEC", "DORV_RST_EXEC", "DORV_GET_FILE"):
        got = [values(r) for r in s.call(name, "u4:1")]
        check(got == UNKNOWN, "mode 1 refuses %s: %s" % (name, got))
    # Signal 15: the worker shuts its session down and ends with status 0.
    os.kill(w.worker_pid(), signal.SIGTERM)
    check(w.finish() == 0, "signal 15 ends filewright with status 0")
    check(s.call("DORV_SND_FILE", "u4:1") == ["error read failed"], "its session is gone")
    s.close()

    # Initiator mode: the peer session (to a storage node's connector) on descriptor 0, the
    # group daemon's on descriptor 2; the second is acknowledged and served.
    b = Worker(scene, node, "vaultwright", 26, 1)
    a = Worker(scene, client, "filewright", 26, 0, peer=b)
    s = Session(scene, gd, a, "serv_fs")
    check(s.ready and a.worker_pid(), "filewright mode 0 acknowledged the group daemon")
    got = [values(r) for r in s.call("DORV_RM_FILE", "l:")]
    check(got == UNKNOWN, "the group daemon's session is served: %s" % got)
    s.close()
    check(a.finish() == 0, "filewright mode 0 ends with status 0 when its session closes")
    check(b.finish() is None and not any(l.startswith("service ") for l in b.lines),
          "the peer saw no service request: %s" % b.lines)

    # Signal 15 in the middle of a block: no block, no reception file, nothing counted.
    w = Worker(scene, node, "vaultwright", 26, 3)
    s = Session(scene, client, w, "serv_sn")
    inc = send_partial_block(s, node, 26, 300, 5, "cd" * 20000)
    os.kill(w.worker_pid(), signal.SIGTERM)
    check(w.finish() == 0, "signal 15 mid-block: status 0")
    check(not os.path.exists(inc) and not os.path.exists(node.block_path(26, 300, 5)),
          "no reception file and no block left")
    check(node.storage(300)["USEDSPACE"] == "0", "nothing counted")
    s.proc.kill()
    s.proc.wait()

    # The connector starts only the program of the service requested.
    w = Worker(scene, node, "vaultwright", 26, 1)
    s = Session(scene, client, w, "serv_fs")
    check(w.worker_pid() is None and w.finish() is None and w.proc.returncode == 1,
          "serv_fs is not vaultwright's service: %s" % w.lines)
    s.proc.kill()
    s.proc.wait()
finally:
    scene.stop()

sys.exit(verdict())
