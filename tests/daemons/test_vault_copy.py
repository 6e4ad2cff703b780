"""Blocks copied and migrated between two storage nodes: the source vaultwright in mode 0 with
the destination's session handed over beside the group daemon's, the destination vaultwright in
mode 1. A migration list (a block of 100000 bytes, one refused by a full storage, an empty one,
one of exactly 65408 bytes), a copy list in the same process (a missing block), the refusals
that stop a list, and a destination killed in the middle of a block."""

import os
import signal
import sys
import time

from workerscene import Scene, Session, Worker, values  # noqa: E402
from kelnotest import check, verdict, wait_for  # noqa: E402

MIB = 1024 * 1024
G = 26
scene = Scene()
src = scene.host(20)
dst = scene.host(21)
gd = scene.host(10)
src.storage_set(300, G, 1000 * MIB, 1000000)
dst.storage_set(301, G, 1000 * MIB, 0)
dst.storage_set(302, G, 50000, 0)
# The destination logs each piece it receives.
dst.conf("vaultwright", VAULTWRIGHT_LOGLEVEL=7)


def block(host, sid, snid, size=None, seed=1):
    """The block's path; with size, the block is written there first."""
    p = host.block_path(G, sid, snid)
    if size is not None:
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(bytes((i * 13 + seed) % 251 for i in range(size)))
    return p


def content(path):
    with open(path, "rb") as f:
        return f.read()


def used(host, sid):
    return int(host.storage(sid)["USEDSPACE"])


def elems(*rows):
    return "l:" + "".join(";SRC_STORAGEID=%s,DST_STORAGEID=%s,SRC_SNID=%s,DST_SNID=%s" % r
                          for r in rows)


def pair(mode_speed=None):
    d = Worker(scene, dst, "vaultwright", G, 1)
    s = Worker(scene, src, "vaultwright", G, 0, peer=d)
    sess = Session(scene, gd, s, "serv_sn")
    check(sess.ready and s.worker_pid(), "the source acknowledged its service")
    return d, s, sess


def pieces():
    return [line.split("Got a piece of ", 1)[1] for line in dst.log("vaultwright").splitlines()
            if "Got a piece of " in line]


try:
    originals = {snid: content(block(src, 300, snid, size, snid))
                 for snid, size in ((17, 100000), (18, 100000), (19, 0), (20, 65408), (21, 5000))}
    d, s, sess = pair()
    got = [values(r) for r in sess.call("DORV_MIG_BLOCK", elems(
        (300, 301, 17, 42), (300, 302, 18, 1), (300, 301, 19, 43), (300, 301, 20, 44)))]
    row = lambda sid, dsid, snid, dsnid, **more: dict(  # noqa: E731
        SRC_STORAGEID=str(sid), DST_STORAGEID=str(dsid), SRC_SNID=str(snid), DST_SNID=str(dsnid),
        **more)
    check(got == [[0, [row(300, 301, 17, 42, RESULT="1", DATASIZE="100000"),
                       row(300, 302, 18, 1, RESULT="0", ERR_CODE="8",
                           COMMENT="The migration of block '18' has failed: the storage has no "
                           "room left within its size, less the 10 MiB margin the node keeps free"),
                       row(300, 301, 19, 43, RESULT="1", DATASIZE="0"),
                       row(300, 301, 20, 44, RESULT="1", DATASIZE="65408")],
                   "You have successfully migrate blocks"]], "migration: %s" % got)
    check(pieces() == ["65408 bytes", "34592 bytes (last)", "65408 bytes", "0 bytes (last)",
                       "65408 bytes", "0 bytes (last)"], "pieces received: %s" % pieces())
    for snid, dsnid in ((17, 42), (19, 43), (20, 44)):
        check(not os.path.exists(block(src, 300, snid)) and
              content(block(dst, 301, dsnid)) == originals[snid],
              "block %d moved to %d" % (snid, dsnid))
    check(content(block(src, 300, 18)) == originals[18] and
          not os.path.exists(block(dst, 302, 1)), "the refused block stays at the source")
    # The destination counts what it receives in memory and has saved it when it ends.
    check(used(src, 300) == 1000000 - 165408, "the source is charged: %d" % used(src, 300))

    # A copy in the same process: the peer's service is already started.
    got = [values(r) for r in sess.call("DORV_CPY_BLOCK", elems((300, 301, 21, 45),
                                                                (300, 301, 99, 46)))]
    check(got == [[0, [row(300, 301, 21, 45, RESULT="1", DATASIZE="5000"),
                       row(300, 301, 99, 46, RESULT="0", ERR_CODE="9",
                           COMMENT="The copy of block '99' has failed: the storage's copy of "
                           "the block cannot be opened or read")],
                   "You have successfully copy blocks"]], "copy: %s" % got)
    check(content(block(src, 300, 21)) == originals[21] == content(block(dst, 301, 45)),
          "the copy keeps the source block")
    check(used(src, 300) == 1000000 - 165408, "a copy keeps the source's space: %d"
          % used(src, 300))
    cases = [
        ("no DST_SNID", sess.call("DORV_CPY_BLOCK", "l:;SRC_STORAGEID=300,DST_STORAGEID=301,"
                                  "SRC_SNID=21"), [[5, 3, "Can't get DST_SNID"]]),
        ("SNID not a number", sess.call("DORV_MIG_BLOCK", "l:;SRC_STORAGEID=300,DST_STORAGEID=301,"
                                        "SRC_SNID=x21,DST_SNID=1"), [[5, 3, "Can't get SRC_SNID"]]),
        ("no list", sess.call("DORV_MIG_BLOCK", "u4:1"), [[5, 3, "Bad type of arguments"]]),
        ("two values", sess.call("DORV_CPY_BLOCK", "l:", "l:"),
         [[5, 3, "Bad number of arguments"]]),
        ("unknown source storage", sess.call("DORV_CPY_BLOCK", elems((999, 301, 21, 47))),
         [[5, 18, "Unknown storage"]]),
        ("a peer may only store", [values(r) for r in
                                   Session(scene, gd, Worker(scene, dst, "vaultwright", G, 1),
                                           "serv_sn").call("DORV_CHECK_DB", "u4:301", "l:")],
         [[3, "Unknown transac"]]),
    ]
    for name, got, want in cases:
        got = [values(r) if isinstance(r, dict) else r for r in got]
        check(got == want, "%s: %s" % (name, got))
    sess.close()
    check(s.finish() == 0 and d.finish() == 0, "both workers ended with status 0")
    check(used(src, 300) == 1000000 - 165408 and used(dst, 301) == 170408 and used(dst, 302) == 0,
          "used spaces: %d %d %d" % (used(src, 300), used(dst, 301), used(dst, 302)))

    # The destination killed in the middle of the first block of a list: the list stops with
    # a protocol error and the source block stays.
    src.conf("vaultwright", KELNO_UPLOAD_SPEED=64)
    big = content(block(src, 300, 30, 400000, 7))
    d, s, sess = pair()
    # The upload limit counts whole seconds from the moment the source set it, which is before
    # it acknowledged its service: in that first second it lets everything through, and the
    # whole block would cross at once. The copy starts once the next second has begun, so the
    # limit holds the source back after the block's first piece.
    limit_set = int(time.time())
    check(wait_for(lambda: int(time.time()) > limit_set, 2), "the upload limit is in force")
    sess.cmd("call", "DORV_CPY_BLOCK", 1, elems((300, 301, 30, 60), (300, 301, 21, 61)))
    inc = os.path.join(dst.app, "storage", "backup", ".incoming", "%x.%x.60" % (G, 301))
    check(wait_for(lambda: os.path.exists(inc), 30), "the destination receives the block")
    os.kill(d.worker_pid(), signal.SIGKILL)
    got = [values(r) for r in sess.rows()]
    check(got == [[5, 2, "Protocole error"]], "destination killed: %s" % got)
    check(content(block(src, 300, 30)) == big and not os.path.exists(block(dst, 301, 60)) and
          not os.path.exists(block(dst, 301, 61)), "nothing moved, the source block stays")
    sess.close()
    check(s.finish() == 0, "the source ended with status 0")
finally:
    scene.stop()

sys.exit(verdict())
