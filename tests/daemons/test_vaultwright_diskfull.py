"""A full disk and a failing disk under vaultwright, through the file layer's fault hook (no
root, no mount namespace). Each case stores a 300 KiB block whose write or sync fails, then a
small block in the same session:
- the third write of the block fails with ENOSPC: refused with (5, 7) and words that say the
  disk is full, fs_full set, and the
  recount clears it again, the file system having room (the fault was the hook's);
- the block's fsync fails with EIO: refused with (5, 10), fs_full not set;
- the sync of the block's folder after its rename (the second sync under the storage) fails
  with EIO: refused with (5, 10) as well, since the block's name may not be on disk.
Either way no file of the failed block is left in the storage folder, only the small block is
counted, and the session stays usable.
A save of the storage's record that fails (EIO on its write) loses no count: the blocks are
stored and answered, the count goes with the worker's next save, and when its last save fails
its marker stays, so that the storage's next worker recounts it; once that worker has stored a
block, the record counts every block file."""

import glob
import os
import subprocess
import sys

from workerscene import BIN, Scene, Session, Worker, values  # noqa: E402,F401  (sets the path)
from kelnotest import check, verdict  # noqa: E402
from workerscene import file_fault  # noqa: E402
from kelnolog import Log  # noqa: E402


def files_under(folder):
    return sorted(os.path.join(d, n) for d, _, names in os.walk(folder) for n in names)


def store_blocks(s, storageid, blocks):
    """Sends each (snid, file) as a block of the storage in session s: the answers' rows."""
    rows = []
    for snid, path in blocks:
        s.cmd("send", "DORV_BKP_FILE", 1, 0, "u4:%d" % storageid, "u4:%d" % snid)
        s.line()
        s.cmd("sendfile", path, 65408)
        s.line()
        s.cmd("readall")
        rows.append([values(r) for r in s.rows()])
        s.cmd("close")
        s.line()
    return rows


def random_file(path, size):
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    return path


def record_fault(scene, node, client, storageid, n, sizes, name, recount_fails=False):
    """The n-th write of a save of the storage's record fails with EIO while a worker stores
    blocks of those sizes; then (with recount_fails) a worker whose first save of the record,
    the recount that the marker asks for, fails as well, and a worker without the fault: each
    stores one more block."""
    store = os.path.join(scene.root, "store%d" % storageid)
    os.makedirs(store)
    node.storage_set(storageid, 26, 1000 * 1024 * 1024, 0, store)
    files = [random_file(os.path.join(scene.root, "b%d-%d" % (storageid, i)), size)
             for i, size in enumerate(sizes, 1)]
    marks = os.path.join(store, "backup", ".incoming", ".counting.*")
    env = file_fault("write", n, "EIO", os.path.join(node.app, "conf"))
    mark = Log(node.app, "vaultwright").mark()
    w = Worker(scene, node, "vaultwright", 26, 3, env=env)
    s = Session(scene, client, w, "serv_sn")
    rows = store_blocks(s, storageid, list(enumerate(files, 1)))
    s.close()
    check(w.finish() == 0 and rows == [[[0, "Got correctly saved the file"]]] * len(files),
          "%s: the blocks are stored: %s" % (name, rows))
    log = Log(node.app, "vaultwright").since(mark)
    check("Test hook: this write fails" in log and "the record could not be saved" in log,
          "%s: a save of the record failed" % name)
    used = int(node.storage(storageid)["USEDSPACE"])
    left = "left to the recount" in log
    if left:
        check(len(glob.glob(marks)) == 1 and used < sum(sizes),
              "%s: the last save failed: the record is short (%d) and the marker stays: %s"
              % (name, used, glob.glob(marks)))
    else:
        check(used == sum(sizes), "%s: a later save carried the count: %d of %d"
              % (name, used, sum(sizes)))
    print("[%s] the count %s" % (name, "left to the recount" if left else "saved later"),
          flush=True)
    extras = [None] + ([file_fault("write", 1, "EIO", os.path.join(node.app, "conf"))]
                       if recount_fails else [])
    for i, env in enumerate(reversed(extras)):
        mark = Log(node.app, "vaultwright").mark()
        w = Worker(scene, node, "vaultwright", 26, 3, env=env)
        s = Session(scene, client, w, "serv_sn")
        extra = random_file(os.path.join(scene.root, "b%d-next%d" % (storageid, i)), 500)
        rows = store_blocks(s, storageid, [(len(files) + 1 + i, extra)])
        s.close()
        check(w.finish() == 0 and rows == [[[0, "Got correctly saved the file"]]],
              "%s: the next worker stores a block: %s" % (name, rows))
        if env and left:
            log = Log(node.app, "vaultwright").since(mark)
            check("the recount could not be saved" in log and len(glob.glob(marks)) == 1,
                  "%s: the recount's save failed: the marker stays: %s"
                  % (name, glob.glob(marks)))
    rec = node.storage(storageid)
    check(rec["USEDSPACE"] == str(sum(sizes) + 500 * len(extras)) and not glob.glob(marks),
          "%s: then the record counts every block and no marker is left: %s, %s"
          % (name, rec, glob.glob(marks)))
    return left


def scene_fault(scene, node, client, storageid, fault, answer, fs_full, reason):
    store = os.path.join(scene.root, "store%d" % storageid)
    os.makedirs(store)
    node.storage_set(storageid, 26, 1000 * 1024 * 1024, 0, store)
    big = os.path.join(scene.root, "big")
    with open(big, "wb") as f:
        f.write(os.urandom(300 * 1024))
    small = os.path.join(scene.root, "small")
    with open(small, "wb") as f:
        f.write(os.urandom(1000))
    w = Worker(scene, node, "vaultwright", 26, 3, env=file_fault(*fault, store))
    s = Session(scene, client, w, "serv_sn")
    check(s.ready, "service acknowledged")
    rows = store_blocks(s, storageid, ((1, big), (2, small)))
    # The fixed text, then the code's meaning and the system's reason.
    check(rows[0] == [[5, answer, "You DON'T have correctly saved the file: " + reason]],
          "%s: refused with (5, %d): %s" % (fault, answer, rows[0]))
    check(rows[1] == [[0, "Got correctly saved the file"]], "then a small block: %s" % rows[1])
    s.close()
    check(w.finish() == 0, "worker ended with status 0")
    rec = node.storage(storageid)
    check(rec["FS_FULL"] == fs_full, "%s: fs_full %s: %s" % (fault, fs_full, rec))
    check(rec["USEDSPACE"] == "1000", "only the small block counted: %s" % rec)
    left = files_under(store)
    check(left == [node.block_path(26, storageid, 2)], "only the small block on the disk: %s" % left)
    st = os.statvfs(store)
    if fs_full == "1" and st.f_bavail * st.f_frsize >= 64 * 1024 * 1024:
        r = subprocess.run([os.path.join(BIN, "vaultwright"), "26", "0", str(storageid)],
                           env=node.env, stdin=subprocess.DEVNULL, timeout=30)
        rec = node.storage(storageid)
        check(r.returncode == 0 and rec["FS_FULL"] == "0" and rec["USEDSPACE"] == "1000",
              "%s: the recount finds room again and clears fs_full: %s" % (fault, rec))


def main():
    scene = Scene()
    try:
        node = scene.host(20)
        client = scene.host(10)
        full = "the storage's disk is full (No space left on device)"
        failed = "the block cannot be written on the storage's disk (Input/output error)"
        scene_fault(scene, node, client, 300, ("write", 3, "ENOSPC"), 7, "1", full)
        scene_fault(scene, node, client, 301, ("fsync", 1, "EIO"), 10, "0", failed)
        scene_fault(scene, node, client, 302, ("fsync", 2, "EIO"), 10, "0", failed)
        # The first save (at the first block) fails: the worker's last save carries its count.
        left = record_fault(scene, node, client, 310, 1, [300 * 1024], "the first save fails")
        check(not left, "the first save fails: the worker's last save carried the count")
        # Two blocks: the second one's count goes with the worker's last save when it comes
        # within a second of the first (the failed save then is the last), else with a save of
        # its own (which fails, and the last save carries it).
        record_fault(scene, node, client, 311, 2, [300 * 1024, 1000], "the second save fails",
                     recount_fails=True)
    finally:
        scene.stop()
    return verdict()


sys.exit(main())
