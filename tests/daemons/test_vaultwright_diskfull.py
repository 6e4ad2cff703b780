"""A full disk under vaultwright: its storage path is a 256 KiB tmpfs mounted in a mount
namespace that the test makes (unshare --mount, with --user --map-root-user unless root), so
nothing outside the test sees it. A 300 KiB block is refused with (5, 7), the storage's fs_full
is set and no file is left on the tmpfs (the listing is made inside the namespace before it
goes). A smaller block stored afterwards shows the session stays usable.

Exits 77 (skipped) with the reason where such a namespace cannot be made."""

import os
import sys

from workerscene import BIN, Scene, Session, Worker, values  # noqa: E402,F401  (sets the path)
from kelnotest import check, verdict  # noqa: E402
from workerscene import (UNSHARE, Scene, Session, Worker,  # noqa: E402
                         mount_namespace_problem, values)

SKIPPED = 77
# Mounts the tmpfs, runs the command, lists the files left on the tmpfs, ends with its status.
SCRIPT = ('store=$1; list=$2; shift 2; mount -t tmpfs -o size=256k tmpfs "$store" || exit 90; '
          '"$@"; rc=$?; find "$store" -type f > "$list"; exit $rc')


def main():
    problem = mount_namespace_problem()
    if problem:
        print("skipped: %s" % problem)
        return SKIPPED
    scene = Scene()
    try:
        node = scene.host(20)
        client = scene.host(10)
        store = os.path.join(scene.root, "tmpfs")
        listing = os.path.join(scene.root, "left")
        os.makedirs(store)
        node.storage_set(300, 26, 1000 * 1024 * 1024, 0, store)
        big = os.path.join(scene.root, "big")
        with open(big, "wb") as f:
            f.write(os.urandom(300 * 1024))
        small = os.path.join(scene.root, "small")
        with open(small, "wb") as f:
            f.write(os.urandom(1000))
        w = Worker(scene, node, "vaultwright", 26, 3,
                   prefix=UNSHARE + ["sh", "-c", SCRIPT, "sh", store, listing])
        s = Session(scene, client, w, "serv_sn")
        check(s.ready, "service acknowledged")
        rows = []
        for snid, path in ((1, big), (2, small)):
            s.cmd("send", "DORV_BKP_FILE", 1, 0, "u4:300", "u4:%d" % snid)
            s.line()
            s.cmd("sendfile", path, 65408)
            s.line()
            s.cmd("readall")
            rows.append([values(r) for r in s.rows()])
            s.cmd("close")
            s.line()
        check(rows[0] == [[5, 7, "You DON'T have correctly saved the file"]],
              "disk full answered (5, 7): %s" % rows[0])
        check(rows[1] == [[0, "Got correctly saved the file"]], "then a small block: %s" % rows[1])
        s.close()
        check(w.finish() == 0, "worker ended with status 0")
        rec = node.storage(300)
        check(rec["FS_FULL"] == "1", "fs_full set: %s" % rec)
        check(rec["USEDSPACE"] == "1000", "only the small block counted: %s" % rec)
        left = sorted(open(listing).read().split())
        check(left == [node.block_path(26, 300, 2)], "only the small block on the disk: %s" % left)
    finally:
        scene.stop()
    return verdict()


sys.exit(main())
