"""vaultwright's checks of a block store, the group daemon played by trans-session: DORV_CHECK_DB
(existing and missing blocks, an unknown storage looked up again later, a storage whose block
folder is missing refused rather than answered block by block) and DORV_CHECK_BLOCK
(one intermediate list per folder, the deepest first in listing order; a reply removes only a
file that the walk reported; the recount at the end)."""

import os
import sys

from workerscene import Scene, Session, Worker, values  # noqa: E402
from kelnotest import check, verdict  # noqa: E402

G = 26
scene = Scene()
node = scene.host(20)
client = scene.host(10)
node.storage_set(300, G, 1 << 30, 999)


def block(sid, snid, size=None):
    p = node.block_path(G, sid, snid)
    if size is not None:
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(b"b" * size)
    return p


def expected_exchanges(root):
    """The lists of the walk as the worker must send them: files gather in one list shared by
    every level, and each folder, once listed, sends what gathered (its subfolders first)."""
    out, pending = [], []

    def walk(d):
        for name in os.listdir(d):
            full = os.path.join(d, name)
            if os.path.isfile(full):
                pending.append(full)
            elif os.path.isdir(full):
                walk(full)
        out.append(list(pending))
        pending.clear()

    walk(root)
    return out


try:
    b17, b105 = block(300, 17, 4096), block(300, 105, 300)
    outside = os.path.join(node.app, "outside.txt")
    open(outside, "w").close()
    w = Worker(scene, node, "vaultwright", G, 3)
    s = Session(scene, client, w, "serv_sn")
    check(s.ready, "vaultwright acknowledged its service")

    # A refused DORV_CHECK_DB carries the absent list (read back as an empty one).
    cases = [
        ("check db", s.call("DORV_CHECK_DB", "u4:300", "l:;SNID=17;SNID=18;NOSNID=1;SNID=105"),
         [[0, [{"SNID": "17", "ERR": "1", "SIZE": "4096"}, {"SNID": "18", "ERR": "0"},
               {"NOSNID": "1"}, {"SNID": "105"}], "You have successfully checked blocks"]]),
        ("check db, one value", s.call("DORV_CHECK_DB", "u4:300"),
         [[1, [], "Bad number of arguments need 2"]]),
        ("check db, wrong types", s.call("DORV_CHECK_DB", "l:", "u4:300"),
         [[2, [], "Bad type of arguments"]]),
        ("check db, unknown storage", s.call("DORV_CHECK_DB", "u4:310", "l:;SNID=5"),
         [[5, 18, "Unknown storage"]]),
        # A one-value request: its refusal names the one value it needs.
        ("check block, two values", s.call("DORV_CHECK_BLOCK", "u4:300", "u4:1"),
         [[1, "Bad number of arguments need 1"]]),
        ("check block, wrong type", s.call("DORV_CHECK_BLOCK", "s:300"),
         [[2, "Bad type of arguments"]]),
        ("check block, unknown storage", s.call("DORV_CHECK_BLOCK", "u4:310"),
         [[5, 18, "Unknown storage"]]),
    ]
    # The storage appears: the next request looks it up again.
    node.storage_set(310, G, 1 << 30, 0)
    cases.append(("check block, no block folder", s.call("DORV_CHECK_BLOCK", "u4:310"),
                  [[5, 6, "You DON'T have correctly check blocks"]]))
    # No block folder (a disk not mounted) says nothing of its blocks: not "each one missing".
    cases.append(("check db, no block folder", s.call("DORV_CHECK_DB", "u4:310", "l:;SNID=5"),
                  [[5, 33, "The storage's block folder is missing"]]))
    block(310, 5, 10)
    cases.append(("check db, storage found later", s.call("DORV_CHECK_DB", "u4:310", "l:;SNID=5"),
                  [[0, [{"SNID": "5", "ERR": "1", "SIZE": "10"}],
                    "You have successfully checked blocks"]]))
    # A copied block received directly: stored like a backup block, its own message.
    piece = os.path.join(scene.root, "piece")
    with open(piece, "wb") as f:
        f.write(b"c" * 70000)
    s.cmd("send", "DORV_RCV_BLOCK", 1, 0, "u4:310", "u4:6")
    s.line()
    s.cmd("sendfile", piece, 65408)
    s.line()
    s.cmd("readall")
    cases.append(("receive a block", s.rows(), [[0, "You have successfully copy blocks"]]))
    s.cmd("close")
    s.line()
    cases += [
        ("receive, three values", s.call("DORV_RCV_BLOCK", "u4:310", "u4:7", "u4:1"),
         [[1, "Bad number of arguments need 2"]]),
        ("receive, unknown storage", s.call("DORV_RCV_BLOCK", "u4:999", "u4:7"),
         [[5, 18, "Unknown storage"]]),
    ]
    for name, got, want in cases:
        got = [values(r) if isinstance(r, dict) else r for r in got]
        check(got == want, "%s: %s" % (name, got))

    # The walk: six folders, six lists; the first reply names the first file reported, the
    # second a file that the walk never reported.
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.dirname(b17)))))
    want = expected_exchanges(root)
    check(len(want) == 6 and sorted(map(len, want)) == [0, 0, 0, 0, 1, 1],
          "the tree holds six folders: %s" % want)
    first = [p for lst in want for p in lst][0]
    s.cmd("send", "DORV_CHECK_BLOCK", 1, 1, "u4:300")
    s.line()
    got = []
    for i in range(6):
        s.cmd("read")
        row = s.line()
        got.append(values(row) if isinstance(row, dict) else row)
        reply = {0: "l:;PATH=" + first, 1: "l:;PATH=" + outside}.get(i, "l:")
        s.cmd("write", 0, reply)
        s.line()
    snids = {b17: "17", b105: "105"}
    check(got == [[[{"SNID": snids[p], "PATH": p} for p in lst]] for lst in want],
          "the six lists: %s" % got)
    s.cmd("readall")
    final = [values(r) for r in s.rows()]
    check(final == [[0, "You have successfully checked blocks"]], "check block: %s" % final)
    s.cmd("close")
    s.line()
    kept = b105 if first == b17 else b17
    check(not os.path.exists(first) and os.path.exists(kept) and os.path.exists(outside),
          "only the reported file named by a reply is removed")
    check(open(block(310, 6), "rb").read() == b"c" * 70000 and
          node.storage(310)["USEDSPACE"] == "70000", "the received block stored and counted")
    check(node.storage(300)["USEDSPACE"] == str(os.path.getsize(kept)),
          "recount after the walk: %s" % node.storage(300)["USEDSPACE"])
    s.close()
    check(w.finish() == 0, "worker ended with status 0")
finally:
    scene.stop()

sys.exit(verdict())
