"""A queued backup or restore task of a stand-in scene run by `standin drive task` over new
seams: a vaultwright (mode 1) of the storage's host and a filewright (mode 0) of the
initiator's host with its peer session to it and the host's data key. A seam takes one
session, so every run starts its own. Shared by the restore tests and the demo."""

import os
import subprocess

import workerscene as ws  # noqa: E402
from scene import STANDIN  # noqa: E402

KEY = bytes(range(16))


def run_task(sc, gd, task, initiator, server, group, storage, store, total=10 * 1024 ** 3):
    """`standin drive task TASK` with the group daemon gd's certificate; (exit status, output
    text)."""
    fw_host, sn_host = ws.Host(sc, initiator), ws.Host(sc, server)
    fw_host.conf("client")
    with open(os.path.join(fw_host.sec, "client_key.pem"), "wb") as f:
        f.write(KEY)
    sn_host.storage_set(storage, group, total, 0, store)
    sn = ws.Worker(sc, sn_host, "vaultwright", group, 1)
    fw = ws.Worker(sc, fw_host, "filewright", group, 0, peer=sn)
    r = subprocess.run([STANDIN, "drive", "task", str(task), "--port", str(fw.port), "--security",
                        os.path.join(sc.app(gd), "security"), "--hostid", str(gd), "--db", sc.db],
                       capture_output=True, text=True, timeout=180)
    for w in (fw, sn):
        try:
            w.finish(timeout=30)
        except subprocess.TimeoutExpired:
            w.proc.kill()
    return r.returncode, (r.stdout + r.stderr).strip()
