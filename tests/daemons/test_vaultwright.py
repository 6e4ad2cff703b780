"""vaultwright through the connector's hand-over: the block transactions answered as a table
of cases on one session, a rewritten block, removal across two storages, the space rule, the
recount mode, two workers on one storage, kill -9 in the middle of a block, and the start-up
refusals (-h, a hand-over block that is gone, bad command lines)."""

import os
import signal
import subprocess
import sys

from workerscene import BIN, Scene, Session, Worker, values  # noqa: E402,F401  (sets the path)
from kelnotest import check, verdict  # noqa: E402
from workerscene import BIN, Scene, Session, Worker, send_partial_block, values  # noqa: E402

MIB = 1024 * 1024
G = 26
scene = Scene()
node = scene.host(20)
client = scene.host(10)
store2 = os.path.join(scene.root, "store2")
node.storage_set(300, G, 1000 * MIB, 0)
node.storage_set(301, G, 1000 * MIB, 0, store2)


def data(name, size, seed=1):
    path = os.path.join(scene.root, name)
    with open(path, "wb") as f:
        f.write(bytes((i * 7 + seed) % 251 for i in range(size)))
    return path


def content(path):
    with open(path, "rb") as f:
        return f.read()


def used(sid):
    return int(node.storage(sid)["USEDSPACE"])


def blocks_size(sid):
    """The bytes of the storage's block files, as the recount sums them."""
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
        node.block_path(G, sid, 0))))))
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(top) for f in fs)


def session(mode):
    w = Worker(scene, node, "vaultwright", G, mode)
    s = Session(scene, client, w, "serv_sn")
    check(s.ready and w.worker_pid(), "vaultwright mode %d acknowledged its service" % mode)
    return w, s


def store(s, sid, snid, path, piece=65408):
    s.cmd("send", "DORV_BKP_FILE", 1, 0, "u4:%d" % sid, "u4:%d" % snid)
    s.line()
    s.cmd("sendfile", path, piece)
    s.line()
    s.cmd("readall")
    rows = s.rows()
    s.cmd("close")
    s.line()
    return [values(r) for r in rows]


def block(sid, snid):
    return node.block_path(G, sid, snid)


def incoming_left():
    out = []
    for base in (os.path.join(node.app, "storage"), store2):
        d = os.path.join(base, "backup", ".incoming")
        if os.path.isdir(d):
            out += os.listdir(d)
    return out


try:
    # Block paths: the record's path, or <appdir>/storage when it is empty.
    base = os.path.join(node.app, "storage", "backup", "1a", "12c")
    for sid, snid, want in ((300, 1234567, base + "/00/01/23/45/67"),
                            (300, 0, base + "/00/00/00/00/00"),
                            (300, 4294967295, base + "/42/94/96/72/95"),
                            (301, 1234567, store2 + "/backup/1a/12d/00/01/23/45/67")):
        check(block(sid, snid) == want, "block-path %d %d: %s" % (sid, snid, block(sid, snid)))
    check(node.probe("block-path", G, 999, 1, check=False).returncode == 1,
          "block-path of an unknown storage fails")

    # One session in local mode, every case of the table in a row: each refusal leaves the
    # session usable for the next request.
    w, s = session(3)
    b130826 = data("b130826", 130826)
    check(store(s, 300, 1234567, b130826) == [[0, "Got correctly saved the file"]], "block stored")
    check(content(block(300, 1234567)) == content(b130826), "130826 bytes at .../00/01/23/45/67")
    check(used(300) == 130826, "used space 130826: %d" % used(300))
    b65436 = data("b65436", 65436, 3)
    check(store(s, 300, 7, b65436, 1000)[-1] == [0, "Got correctly saved the file"], "65436 stored")
    s.cmd("send", "DORV_BKP_FILE", 1, 0, "u4:300", "u4:8")
    s.line()
    s.cmd("write", 0, "b:00", "b:01")
    s.line()
    s.cmd("write", 1, "b:02")
    s.line()
    s.cmd("readall")
    cases = [
        ("two values in one read", s.rows(), [[5, 3, "Connection or protocol error aborting"]]),
    ]
    s.cmd("close")
    s.line()
    cases += [
        ("three arguments", s.call("DORV_BKP_FILE", "u4:300", "u4:9", "u4:1"),
         [[1, "Bad number of arguments need 2"]]),
        ("wrong types", s.call("DORV_BKP_FILE", "s:300", "u4:9"), [[2, "Bad type of arguments"]]),
        ("unknown storage", s.call("DORV_BKP_FILE", "u4:999", "u4:9"),
         [[5, 18, "Unknown storage"]]),
        ("restore 65436 bytes", s.call("DORV_RST_FILE", "u4:300", "u4:7"),
         [[content(b65436).hex()], [""], [0, "Got correctly restored the file"]]),
        ("restore a missing block", s.call("DORV_RST_FILE", "u4:300", "u4:99"),
         [[5, 9, "You DON'T have correctly restored file: the storage's copy of the block "
                 "cannot be opened or read (No such file or directory)"]]),
        ("restore with three arguments", s.call("DORV_RST_FILE", "u4:300", "u4:7", "u4:1"),
         [[5, 3, "Bad number of arguments >= 5"]]),
        ("restore with wrong types", s.call("DORV_RST_FILE", "u4:300", "s:7"),
         [[5, 3, "Bad type of arguments"]]),
        ("restore from an unknown storage", s.call("DORV_RST_FILE", "u4:999", "u4:7"),
         [[5, 18, "Unknown storage"]]),
        ("removal with two arguments", s.call("DORV_RM_FILE", "L:", "u4:1"),
         [[5, 3, "Bad number of arguments"]]),
        ("removal of no list", s.call("DORV_RM_FILE", "u4:1"), [[5, 3, "Bad type of arguments"]]),
        ("removal of an empty list", s.call("DORV_RM_FILE", "l:"),
         [[0, [], "Got correctly removed files"]]),
    ]
    # A block stored over the storage's room: refused, no file, nothing counted.
    node.storage_set(302, G, 100000, 0)
    cases.append(("storage full", store(s, 302, 1, b130826),
                  [[5, 8, "You DON'T have correctly saved the file: the storage has no room "
                          "left within its size, less the 10 MiB margin the node keeps free"]]))
    for name, got, want in cases:
        got = [values(r) if isinstance(r, dict) else r for r in got]
        check(got == want, "%s: %s" % (name, str(got)[:300]))
    check(not os.path.exists(block(302, 1)) and used(302) == 0, "refused block left nothing")
    check(not os.path.exists(block(300, 8)), "protocol error left no block")

    # Removal: an existing 5000-byte block, a missing one, one that cannot be deleted.
    b5000 = data("b5000", 5000)
    store(s, 300, 50, b5000)
    got = s.call("DORV_RM_FILE", "l:;SNID=50,STORAGEID=300;SNID=51,STORAGEID=300")
    check([values(r) for r in got] == [[0, [{"SNID": "50", "STORAGEID": "300", "RESULT": "1",
                                              "DATASIZE": "5000"},
                                             {"SNID": "51", "STORAGEID": "300", "RESULT": "1",
                                              "DATASIZE": "0"}],
                                        "Got correctly removed files"]], "removal: %s" % got)
    check(not os.path.exists(block(300, 50)), "removal of the 5000 bytes")
    os.makedirs(block(300, 52))
    got = s.call("DORV_RM_FILE", "l:;SNID=52,STORAGEID=300")
    check([values(r) for r in got] ==
          [[0, [{"SNID": "52", "STORAGEID": "300", "RESULT": "0"}],
            "file(s) have not been correctly removed"]], "undeletable block: %s" % got)
    os.rmdir(block(300, 52))

    # A rewritten block replaces the old one and counts only the difference. The worker
    # counts the space in memory and saves it at most once a second and when it ends: the
    # figures are checked once it has ended.
    store(s, 300, 60, data("b1000", 1000))
    b400 = data("b400", 400, 9)
    store(s, 300, 60, b400)
    check(content(block(300, 60)) == content(b400), "rewrite: the new block")

    # Removal over two storages: each is charged its own sizes, also when the session then
    # ends on an element without SNID.
    store(s, 301, 1, data("b3000", 3000))
    store(s, 300, 61, data("b2000", 2000))
    got = s.call("DORV_RM_FILE", "l:;SNID=1,STORAGEID=301;SNID=61,STORAGEID=300")
    check(got and values(got[-1])[0] == 0, "two storages removed from: %s" % got)
    store(s, 301, 2, data("b700", 700))
    got = s.call("DORV_RM_FILE", "l:;SNID=2,STORAGEID=301;STORAGEID=300")
    check(got == ["error read failed"], "missing SNID ends the session: %s" % got)
    check(not os.path.exists(block(301, 2)), "removed before the missing SNID")
    s.close()
    check(w.finish() == 0, "worker ended with status 0")
    # Stores, rewrites and removals of both storages: each record holds its block files' bytes.
    check(used(300) == blocks_size(300) and used(301) == blocks_size(301) == 0,
          "used spaces are the blocks' sizes: %d %d, %d %d"
          % (used(300), blocks_size(300), used(301), blocks_size(301)))
    check(not incoming_left(), "no reception file left: %s" % incoming_left())

    # Server mode: a peer is refused the removal, served the store and the restore.
    w, s = session(1)
    check([values(r) for r in s.call("DORV_RM_FILE", "l:")] == [[3, "Unknown transac"]],
          "mode 1 refuses DORV_RM_FILE")
    check(values(s.call("DORV_RST_FILE", "u4:300", "u4:7")[-1])[0] == 0, "mode 1 restores")
    s.close()
    check(w.finish() == 0, "mode 1 worker ended with status 0")

    # The space rule: 100 MiB total, 90 MiB used is not full, one byte more is; the marker of
    # the group is touched when the storage is full.
    node.storage_set(310, G, 100 * MIB, 90 * MIB - 1)
    marker = os.path.join(node.app, "temp", "storage.%d" % G)
    if os.path.exists(marker):
        os.unlink(marker)
    w, s = session(3)
    one = data("one", 1)
    store(s, 310, 1, one)
    check(node.storage(310)["FULL"] == "0" and not os.path.exists(marker),
          "90 MiB used of 100: not full, marker untouched")
    store(s, 310, 2, one)
    check(node.storage(310)["FULL"] == "1" and os.path.exists(marker),
          "one byte more: full, marker touched")
    s.close()
    w.finish()

    # kill -9 in the middle of a block: the blocks stored before stay, nothing lies at the
    # block's path, the used space counts whole blocks only.
    node.storage_set(320, G, 1000 * MIB, 0)
    w, s = session(3)
    first = data("first", 70000, 5)
    store(s, 320, 1, first)
    inc = send_partial_block(s, node, G, 320, 2, "ab" * 30000)
    check(os.path.exists(inc), "the block is being received")
    recount = [os.path.join(BIN, "vaultwright"), str(G), "0", "320"]
    r = subprocess.run(recount, env=node.env, stdin=subprocess.DEVNULL, timeout=30)
    check(r.returncode == 0 and os.path.exists(inc),
          "the recount leaves the reception file of a running worker")
    os.kill(w.worker_pid(), signal.SIGKILL)
    w.finish()
    s.proc.kill()
    s.proc.wait()
    check(content(block(320, 1)) == content(first), "the earlier block is intact")
    check(not os.path.exists(block(320, 2)), "nothing at the killed block's path")
    check(used(320) == 70000, "used space counts whole blocks: %d" % used(320))
    # What the killed worker left is removed by the storage's next check (the recount here;
    # also a worker's first block and carewright's storage order).
    r = subprocess.run(recount, env=node.env, stdin=subprocess.DEVNULL, timeout=30)
    check(r.returncode == 0 and not os.path.exists(inc) and used(320) == 70000,
          "the recount removes the killed writer's partial block: %r" % incoming_left())
    w, s = session(3)
    store(s, 320, 2, first)
    check(content(block(320, 2)) == content(first) and used(320) == 140000,
          "the block stored again after the kill")
    s.close()
    w.finish()

    # Two vaultwrights storing into one storage at once lose no used space.
    node.storage_set(330, G, 1000 * MIB, 0)
    pairs = [session(3), session(3)]
    files = [data("c%d" % i, 1000 * (i + 1), i) for i in range(6)]
    for i, f in enumerate(files):
        pairs[i % 2][1].cmd("send", "DORV_BKP_FILE", 1, 0, "u4:330", "u4:%d" % (i + 1))
        pairs[i % 2][1].cmd("sendfile", f, 65408)
        pairs[i % 2][1].cmd("readall")
        pairs[i % 2][1].cmd("close")
    for w, s in pairs:
        s.close(timeout=60)
        w.finish(timeout=60)
    check(used(330) == sum(1000 * (i + 1) for i in range(6)), "concurrent stores: %d" % used(330))

    # Recount: the block files are summed, the marker touched, no network started.
    node.storage_set(340, G, 1000 * MIB, 12345)
    for snid in (1, 2, 3):
        p = node.block_path(G, 340, snid)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(b"x" * 1000)
    os.unlink(marker)
    for suffix in ("lg1", "lg2"):
        if os.path.exists(os.path.join(node.app, "log", "vaultwright." + suffix)):
            os.unlink(os.path.join(node.app, "log", "vaultwright." + suffix))
    r = subprocess.run([os.path.join(BIN, "vaultwright"), str(G), "0", "340"], env=node.env,
                       stdin=subprocess.DEVNULL, timeout=30)
    check(r.returncode == 0 and used(340) == 3000 and os.path.exists(marker),
          "recount 26 0 340: %d %d" % (r.returncode, used(340)))
    log = node.log("vaultwright")
    check(log and "Got added all transactions" not in log and "mode is" not in log,
          "the recount starts no network and no service")
    node.storage_set(341, G, 1000 * MIB, 777)
    r = subprocess.run([os.path.join(BIN, "vaultwright"), str(G), "0", "341"], env=node.env,
                       timeout=30)
    check(r.returncode == 0 and used(341) == 777, "recount of a missing folder changes nothing")

    # Start-up refusals and -h.
    vw = os.path.join(BIN, "vaultwright")
    for args, status in ((["-h"], 0), ([str(G)], 1), (["x", "1"], 1), ([str(G), "1x"], 1),
                         ([str(G), "1", "340"], 1), ([str(G), "-0", "340"], 1)):
        r = subprocess.run([vw, *args], env=node.env, capture_output=True, text=True,
                           stdin=subprocess.DEVNULL, timeout=30)
        check(r.returncode == status, "vaultwright %s: status %d" % (args, r.returncode))
    r = subprocess.run([vw, "-h"], env=node.env, capture_output=True, text=True, timeout=30)
    check("vaultwright usage" in r.stdout
          and "<groupid> 0 <storageid> to check usedspace" in r.stdout,
          "-h prints the usage of both forms: %r" % r.stdout)
    fw = os.path.join(BIN, "filewright")
    r = subprocess.run([fw, "-h"], env=node.env, capture_output=True, text=True, timeout=30)
    check(r.returncode == 0 and "filewright usage" in r.stdout, "filewright -h")
    env = dict(node.env, PSESS_SHMID="2147483000")
    r = subprocess.run([vw, str(G), "1"], env=env, stdin=subprocess.DEVNULL, timeout=30)
    check(r.returncode == 1 and "Can't create session from sockfd 3" in node.log("vaultwright"),
          "a hand-over block that is gone: status 1")
finally:
    scene.stop()

sys.exit(verdict())
