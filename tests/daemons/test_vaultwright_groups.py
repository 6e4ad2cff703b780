"""vaultwright served to a peer host of a task of group 26 keeps to that group's storages: a
hostile peer asks to store, replace, copy into and read blocks of storage 400, whose record
belongs to group 27, and is answered "Unknown storage" each time with nothing written or
sent; the same requests on the group's own storage 300 are served. The group daemon's own
session (mode 3) keeps its rights on storage 400."""

import os
import sys

from workerscene import Scene, Session, Worker, values  # noqa: E402
from kelnotest import check, verdict  # noqa: E402

MIB = 1024 * 1024
G, OTHER = 26, 27
scene = Scene()
node = scene.host(20)
peer = scene.host(10)
node.storage_set(300, G, 100 * MIB, 0)
node.storage_set(400, OTHER, 100 * MIB, 0)


def data(name, size, seed):
    path = os.path.join(scene.root, name)
    with open(path, "wb") as f:
        f.write(bytes((i * 13 + seed) % 251 for i in range(size)))
    return path


def session(mode):
    w = Worker(scene, node, "vaultwright", G, mode)
    s = Session(scene, peer, w, "serv_sn")
    check(s.ready and w.worker_pid(), "vaultwright mode %d acknowledged its service" % mode)
    return w, s


def store(s, name, sid, snid, path):
    s.cmd("send", name, 1, 0, "u4:%d" % sid, "u4:%d" % snid)
    s.line()
    s.cmd("sendfile", path, 65408)
    s.line()
    s.cmd("readall")
    rows = s.rows()
    s.cmd("close")
    s.line()
    return [values(r) for r in rows]


def content(path):
    with open(path, "rb") as f:
        return f.read()


try:
    # The other group's block, stored by its own group daemon's session.
    theirs = data("theirs", 5000, 1)
    w, s = session(3)
    check(store(s, "DORV_BKP_FILE", 400, 7, theirs) == [[0, "Got correctly saved the file"]],
          "mode 3 stores into the other group's storage")
    s.close()
    w.finish()
    used_before = node.storage(400)["USEDSPACE"]

    w, s = session(1)
    mine = data("mine", 3000, 2)
    unknown = [[5, 18, "Unknown storage"]]
    cases = [
        ("store into the other group's storage", store(s, "DORV_BKP_FILE", 400, 8, mine)),
        ("replace the other group's block", store(s, "DORV_BKP_FILE", 400, 7, mine)),
        ("copy into the other group's storage", store(s, "DORV_RCV_BLOCK", 400, 9, mine)),
        ("read the other group's block",
         [values(r) for r in s.call("DORV_RST_FILE", "u4:400", "u4:7")]),
    ]
    for name, got in cases:
        check(got == unknown, "%s: refused as unknown: %s" % (name, str(got)[:200]))
    check(content(node.block_path(G, 400, 7)) == content(theirs) and
          not os.path.exists(node.block_path(G, 400, 8)) and
          not os.path.exists(node.block_path(G, 400, 9)) and
          node.storage(400)["USEDSPACE"] == used_before,
          "the other group's storage is untouched")
    # The group's own storage is served on the same session.
    check(store(s, "DORV_BKP_FILE", 300, 1, mine) == [[0, "Got correctly saved the file"]],
          "the group's own storage takes the block")
    got = [values(r) for r in s.call("DORV_RST_FILE", "u4:300", "u4:1")]
    check(got and got[-1] == [0, "Got correctly restored the file"] and
          bytes.fromhex("".join(r[0] for r in got[:-1] if r and r[0])) == content(mine),
          "the group's own block is read back")
    s.close()
    check(w.finish() == 0, "the worker ended normally")
finally:
    scene.stop()
sys.exit(verdict())
