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
counted, and the session stays usable."""

import os
import subprocess
import sys

from workerscene import BIN, Scene, Session, Worker, values  # noqa: E402,F401  (sets the path)
from kelnotest import check, verdict  # noqa: E402
from workerscene import file_fault  # noqa: E402


def files_under(folder):
    return sorted(os.path.join(d, n) for d, _, names in os.walk(folder) for n in names)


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
    rows = []
    for snid, path in ((1, big), (2, small)):
        s.cmd("send", "DORV_BKP_FILE", 1, 0, "u4:%d" % storageid, "u4:%d" % snid)
        s.line()
        s.cmd("sendfile", path, 65408)
        s.line()
        s.cmd("readall")
        rows.append([values(r) for r in s.rows()])
        s.cmd("close")
        s.line()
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
    finally:
        scene.stop()
    return verdict()


sys.exit(main())
