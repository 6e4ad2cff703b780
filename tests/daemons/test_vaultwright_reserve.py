"""A storage on a disk that `df` shows full, root's reserve left: vaultwright (run as root, as the
service runs it) must not take blocks into the blocks the file system keeps for root. The disk
is a small ext4 file system with a 5 % reserve on a loop device, filled until no block is left
for an unprivileged writer. A 300 KiB block is refused with (5, 7) and words that say the disk
is full, fs_full is set and nothing of the block is left; once the filler is gone, the same
block is stored and counted. Exits 77 where a loop file system cannot be mounted (not root, no
mkfs.ext4)."""

import os
import shutil
import subprocess
import sys

from workerscene import Scene, Session, Worker, store_block  # noqa: E402  (sets the path)
from kelnotest import check, verdict  # noqa: E402


def mounted_ext4(root):
    """A 64 MiB ext4 file system with root's 5 % reserve mounted under root: its mount point, or
    None when it cannot be made."""
    if os.geteuid() != 0 or not shutil.which("mkfs.ext4"):
        return None
    image, mnt = os.path.join(root, "disk.img"), os.path.join(root, "disk")
    os.mkdir(mnt)
    with open(image, "wb") as f:
        f.truncate(64 * 1024 * 1024)
    for cmd in (["mkfs.ext4", "-q", "-F", "-m", "5", image], ["mount", "-o", "loop", image, mnt]):
        if subprocess.run(cmd, capture_output=True).returncode != 0:
            return None
    return mnt


def fill(mnt):
    """Fills the file system until nothing is left for an unprivileged writer (root may write
    on); the filler's path."""
    filler = os.path.join(mnt, "filler")
    with open(filler, "wb") as f:
        chunk = b"\0" * (1024 * 1024)
        while True:
            st = os.statvfs(mnt)
            left = st.f_bavail * st.f_frsize
            if left == 0:
                break
            f.write(chunk[:min(len(chunk), left)])
            f.flush()
            os.fsync(f.fileno())
    return filler


def main():
    scene = Scene()
    mnt = None
    try:
        mnt = mounted_ext4(scene.root)
        if not mnt:
            print("SKIP: no loop ext4 file system can be mounted here (needs root, mkfs.ext4)")
            return 77
        node = scene.host(20)
        client = scene.host(10)
        folder = os.path.join(mnt, "store")
        os.makedirs(folder)
        node.storage_set(300, 26, 1000 * 1024 * 1024, 0, folder)
        block = os.path.join(scene.root, "block")
        with open(block, "wb") as f:
            f.write(os.urandom(300 * 1024))
        filler = fill(mnt)
        st = os.statvfs(mnt)
        check(st.f_bavail == 0 and st.f_bfree * st.f_frsize >= 1024 * 1024,
              "df shows the disk full, root's reserve left: %d blocks free" % st.f_bfree)
        w = Worker(scene, node, "vaultwright", 26, 3)
        s = Session(scene, client, w, "serv_sn")
        check(s.ready, "service acknowledged")
        rows = store_block(s, 300, 1, block)
        check(rows == [[5, 7, "You DON'T have correctly saved the file: the storage's disk is "
                              "full (No space left on device)"]],
              "the block is refused, the disk full: %s" % rows)
        check(node.storage(300)["FS_FULL"] == "1", "fs_full set: %s" % node.storage(300))
        left = [n for d, _s, names in os.walk(folder) for n in names if not n.startswith(".")]
        check(left == [], "nothing of the block left: %s" % left)
        os.unlink(filler)
        rows = store_block(s, 300, 1, block)
        check(rows == [[0, "Got correctly saved the file"]], "room again: stored: %s" % rows)
        s.close()
        check(w.finish() == 0, "worker ended with status 0")
        check(os.path.getsize(node.block_path(26, 300, 1)) == 300 * 1024 and
              node.storage(300)["USEDSPACE"] == str(300 * 1024),
              "the block stored and counted: %s" % node.storage(300))
    finally:
        if mnt:
            subprocess.run(["umount", "-l", mnt], capture_output=True)
        scene.stop()
    return verdict()


sys.exit(main())
