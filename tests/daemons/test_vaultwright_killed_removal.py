"""A vaultwright killed with signal 9 in the middle of a removal (as a migration's source is
killed between its blocks' removal and their charge to the storage record): the record still
counts the removed block. The next worker on that storage counts it again at its first use (a
restore's read here): its used space is the block files' again.

The removal is one DORV_RM_FILE whose first element is a real block and whose many others name
blocks that do not exist, so that the worker is still walking the list when the first block's
file is gone; it is killed then, before the list's end charges the record."""

import os
import signal
import sys
import time

from workerscene import Scene, Session, Worker, store_block, values  # noqa: E402
from kelnotest import check, verdict  # noqa: E402

G, SID = 26, 300
SIZE = 100000


def store(scene, node, client, snid, path):
    w = Worker(scene, node, "vaultwright", G, 3)
    s = Session(scene, client, w, "serv_sn")
    rows = store_block(s, SID, snid, path)
    s.close()
    w.finish()
    return rows


def killed_removal(scene, node, client, first, count):
    """A removal of block `first` followed by `count` missing blocks, killed once the block's
    file is gone: whether the kill came before the list's end charged the record."""
    w = Worker(scene, node, "vaultwright", G, 3)
    s = Session(scene, client, w, "serv_sn")
    elements = ";".join("SNID=%d,STORAGEID=%d" % (snid, SID)
                        for snid in [first] + list(range(10 ** 8, 10 ** 8 + count)))
    path = node.block_path(G, SID, first)
    before = node.storage(SID)["USEDSPACE"]
    s.cmd("send", "DORV_RM_FILE", 1, 1, "l:;" + elements)
    deadline = time.monotonic() + 60
    while os.path.exists(path) and time.monotonic() < deadline:
        pass
    os.kill(w.worker_pid(), signal.SIGKILL)
    s.close()
    w.finish()
    return not os.path.exists(path) and node.storage(SID)["USEDSPACE"] == before


def main():
    scene = Scene()
    try:
        node = scene.host(20)
        client = scene.host(10)
        node.storage_set(SID, G, 1 << 30, 0)
        block = os.path.join(scene.root, "block")
        with open(block, "wb") as f:
            f.write(os.urandom(SIZE))
        snid, kept = 1, 1000
        check(store(scene, node, client, kept, block) == [[0, "Got correctly saved the file"]],
              "a block kept")
        # The kill must come before the list's end: a longer list when it came too late.
        caught = False
        for count in (20000, 80000, 200000):
            snid += 1
            check(store(scene, node, client, snid, block) == [[0, "Got correctly saved the file"]],
                  "a block to remove")
            if killed_removal(scene, node, client, snid, count):
                caught = True
                break
        check(caught, "the worker was killed after the removal and before its charge")
        check(node.storage(SID)["USEDSPACE"] == str(2 * SIZE),
              "the killed worker's removal is not charged: %s" % node.storage(SID))
        w = Worker(scene, node, "vaultwright", G, 3)
        s = Session(scene, client, w, "serv_sn")
        s.cmd("send", "DORV_RST_FILE", 1, 1, "u4:%d" % SID, "u4:%d" % kept)
        s.line()
        s.cmd("readall")
        rows = s.rows()
        check(rows and values(rows[-1]) == [0, "Got correctly restored the file"],
              "the next worker reads a block of the storage: %s" % rows[-1:])
        s.close()
        check(w.finish() == 0, "worker ended with status 0")
        check(node.storage(SID)["USEDSPACE"] == str(SIZE),
              "counted again at the next worker's first use: the block files' %d bytes: %s"
              % (SIZE, node.storage(SID)))
    finally:
        scene.stop()
    return verdict()


sys.exit(main())
