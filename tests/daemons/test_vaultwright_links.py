"""The storage node's folders in a folder that a local user (nobody) owns: the host's owner put
storages 3xx under the user's home. While vaultwright (root) serves a peer of the storage's
group, the user, through setpriv, swaps a piece of a store for a link to what root keeps
("system": a root-only file, a root folder) and the peer reads or writes the block there; the
recount, the group daemon's removal of blocks and carewright's removal of the storage meet
links the same way.

Checked, as a table: a block a link to a root-only file is not sent; a block's folder, the
reception folder and the whole block folder a link make the peer's block refused and write,
count or remove nothing through the link; the sweep of a reception folder that is a link
removes nothing of root's; a marker that is a link is left as it is; emptying a storage whose
block folder is a link removes nothing through it. The same requests in a
store without links are served."""
import os
import pwd
import subprocess
import sys

from workerscene import BIN, Scene, Session, Worker, values, write_list  # noqa: E402
from kelnotest import check, verdict  # noqa: E402

G = 26
SAVED = [[0, "Got correctly saved the file"]]

if os.geteuid() != 0:
    print("skipped: needs root to play a local user")
    sys.exit(77)

scene = Scene()
node = scene.host(20)
peer = scene.host(10)
nobody = pwd.getpwnam("nobody")
root = scene.root
os.chmod(root, 0o755)
home = os.path.join(root, "home")
os.makedirs(home)
os.chown(home, nobody.pw_uid, nobody.pw_gid)
# What root keeps and no user may read or change.
system = os.path.join(root, "system")
secret = os.path.join(system, "secret")
os.makedirs(system, mode=0o700)
with open(secret, "wb") as f:
    f.write(b"root's own bytes " * 64)
os.chmod(secret, 0o600)


def as_user(script):
    """Runs script with sh as the local user (nobody), in their home."""
    subprocess.run(["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
                    "--clear-groups", "--", "sh", "-ec", script], cwd=home, check=True,
                   timeout=30)


def store_of(sid):
    return os.path.join(home, "s%d" % sid)


def rel(sid, snid):
    """The block's place below the storage folder, as the worker lays it out."""
    d = "%010d" % snid
    return "backup/%x/%x/%s/%s/%s/%s/%s" % (G, sid, d[0:2], d[2:4], d[4:6], d[6:8], d[8:])


def target(name, size=0):
    """A fresh root folder (0700) for a link to name, holding size bytes in a file."""
    t = os.path.join(system, name)
    os.makedirs(t, mode=0o700)
    if size:
        with open(os.path.join(t, "big"), "wb") as f:
            f.write(b"r" * size)
    return t


def system_state():
    out = {}
    for d, _, files in os.walk(system):
        for n in files:
            p = os.path.join(d, n)
            with open(p, "rb") as f:
                out[p] = f.read()
    return out


def store(s, sid, snid, data):
    s.cmd("send", "DORV_BKP_FILE", 1, 0, "u4:%d" % sid, "u4:%d" % snid)
    s.line()
    s.cmd("write", 1, "b:" + data.hex())
    s.line()
    s.cmd("readall")
    return [values(r) for r in s.rows()]


def restore(s, sid, snid):
    rows = [values(r) for r in s.call("DORV_RST_FILE", "u4:%d" % sid, "u4:%d" % snid)]
    body = bytes.fromhex("".join(r[0] for r in rows[:-1] if r and r[0]))
    return rows[-1] if rows else None, body


def recount(sid):
    subprocess.run([os.path.join(BIN, "vaultwright"), str(G), "0", str(sid)], env=node.env,
                   stdin=subprocess.DEVNULL, timeout=60, check=True)
    return int(node.storage(sid)["USEDSPACE"])


# Each row: what it shows, the user's swap (sh in their home, for storage sid: $S the storage
# folder, $T a fresh root folder), and the run that does the requests and judges them.
def row_plain(sid, _t, s, _m):
    got = store(s, sid, 7, b"block")
    return got == SAVED and restore(s, sid, 7) == ([0, "Got correctly restored the file"],
                                                    b"block"), got


def row_block_link(sid, _t, s, _m):
    last, body = restore(s, sid, 7)
    return b"root's" not in body and last and last[0] != 0, (last, body[:20])


def row_write(snid):
    def run(sid, t, s, _m):
        got = store(s, sid, snid, b"peer bytes")
        return got != SAVED and os.listdir(t) == [], (got, os.listdir(t))
    return run


def row_sweep(sid, t, _s, _m):
    # A name the sweep takes for a partial block, and one it takes for a dead worker's marker.
    names = ["%x.%x.5" % (G, sid), ".counting.%x.%x.1" % (G, sid)]
    for name in names:
        with open(os.path.join(t, name), "wb") as f:
            f.write(b"kept")
    recount(sid)
    return sorted(os.listdir(t)) == sorted(names), os.listdir(t)


def row_count(sid, _t, _s, _m):
    used = recount(sid)
    return used != 1 << 20, used


def row_marker(sid, _t, _s, _m):
    recount(sid)
    with open(secret, "rb") as f:
        return f.read().startswith(b"root's"), "the linked file"


def row_remove(sid, t, _s, m):
    got = [values(r) for r in m.call("DORV_RM_FILE", "l:;SNID=10,STORAGEID=%d" % sid)]
    return os.path.exists(os.path.join(t, "10")), got


def row_remove_storage(sid, t, _s, _m):
    # carewright empties the storage on the group daemon's order.
    item = os.path.join(root, "item%d.lst" % sid)
    write_list(item, [dict(STORAGEID=sid, GROUPID=G, PATH=store_of(sid), TOTALSPACE=1 << 30,
                           USEDSPACE=0, AVAILABLE=1, FULL=0, STATUS=3)])
    w = Worker(scene, node, "carewright", G, 3)
    c = Session(scene, peer, w, "serv_mt")
    got = [values(r) for r in c.call("DORV_REMOVE_STORAGE", "E:" + item)]
    c.close()
    w.finish()
    return os.path.exists(os.path.join(t, "victim")), got


def link_block_folder(snid):
    """The user's swap that makes the folder of block snid a link to the root folder."""
    def swap(sid):
        folder = os.path.dirname(rel(sid, snid))
        return "mkdir -p $S/%s && ln -s $T $S/%s" % (os.path.dirname(folder), folder)
    return swap


def block_dir(sid):
    return "backup/%x/%x" % (G, sid)


rows = [
    ("a store without links is served", None, row_plain),
    ("a block a link to a root-only file",
     lambda sid: "mkdir -p $S/%s && ln -s %s $S/%s" % (os.path.dirname(rel(sid, 7)), secret,
                                                       rel(sid, 7)), row_block_link),
    ("a block's folder a link to a root folder", link_block_folder(8), row_write(8)),
    ("the reception folder a link to a root folder",
     lambda sid: "mkdir -p $S/backup && ln -s $T $S/backup/.incoming", row_write(9)),
    ("the block folder a link to a root folder",
     lambda sid: "mkdir -p $S/backup/%x && ln -s $T $S/%s" % (G, block_dir(sid)), row_write(11)),
    ("the reception folder a link, swept by the recount",
     lambda sid: "mkdir -p $S/%s && ln -s $T $S/backup/.incoming" % block_dir(sid), row_sweep),
    ("the block folder a link, counted by the recount",
     lambda sid: "mkdir -p $S/backup/%x && ln -s $T $S/%s" % (G, block_dir(sid)), row_count),
    ("a marker a link to a root-only file",
     lambda sid: "mkdir -p $S/backup/.incoming $S/%s && ln -s %s $S/backup/.incoming/.counting.%x.%x.1"
     % (block_dir(sid), secret, G, sid), row_marker),
    ("a block's folder a link, removed by the group daemon", link_block_folder(10), row_remove),
    ("the block folder a link, emptied with the storage",
     lambda sid: "mkdir -p $S/backup/%x && ln -s $T $S/%s" % (G, block_dir(sid)),
     row_remove_storage),
]

try:
    before = system_state()
    for i, (what, swap, run) in enumerate(rows):
        sid = 300 + i
        s_dir = store_of(sid)
        as_user("mkdir -p %s" % s_dir)
        node.storage_set(sid, G, 100 << 20, 999, s_dir)
        t = target("t%d" % i, (1 << 20) if run is row_count else 0)
        if run is row_remove:
            with open(os.path.join(t, "10"), "wb") as f:
                f.write(b"root's file named like a block")
        if run is row_remove_storage:
            with open(os.path.join(t, "victim"), "wb") as f:
                f.write(b"root's file")
        # The worker serves first: the user swaps while it runs.
        w = Worker(scene, node, "vaultwright", G, 1)
        s = Session(scene, peer, w, "serv_sn")
        mw = Worker(scene, node, "vaultwright", G, 3)
        m = Session(scene, peer, mw, "serv_sn")
        check(s.ready and m.ready, "%s: the workers acknowledged their service" % what)
        if swap:
            as_user(swap(sid).replace("$S", s_dir).replace("$T", t))
        ok, got = run(sid, t, s, m)
        check(ok, "%s: %r" % (what, got))
        s.close()
        m.close()
        w.finish()
        mw.finish()
    after = system_state()
    check(all(after.get(p) == v for p, v in before.items()),
          "nothing root keeps was changed through a link")
finally:
    scene.stop()
sys.exit(verdict())
