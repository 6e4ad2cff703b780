"""A received file is checked before it takes its name: A (mode 0) fetches from B (mode 1) files
whose bytes do not match what the group daemon announced. A sender that sends more than SIZE
(B's file is larger than announced, no CHECKSUM) fails the element at the announced size, and
one whose bytes change under way (B's file rewritten while B streams it slowly) fails on the
MD5: in both cases RESULT 0 and ERR_CODE 26, no file under the final name, and no partial file
of wrong content left to resume. A good file is the owner's alone (0600 in a 0700 folder)."""
import os
import stat
import threading
import time

from kelnotest import check, wait_for  # noqa: E402
import workerscene as ws  # noqa: E402
from xferscene import (CALL_SECONDS, Pair, hosts, md5, outcomes, partial_of, pattern,  # noqa: E402
                       put, write_list)


def scene_oversize(pair, root):
    src = os.path.join(root, "b-files", "big.bin")
    put(src, pattern(300000, 5))
    local = os.path.join(pair.a.app, "received_files", "big.bin")
    v = pair.rcv([{"SRC_PATH": src, "SIZE": 14}])
    check(outcomes(v) == [("0", "26")], "more than SIZE: %r" % v)
    check(not os.path.exists(local) and not os.path.exists(partial_of(local)),
          "more than SIZE: nothing kept")


def scene_changed(pair, root):
    data = pattern(400000, 7)
    src = os.path.join(root, "b-files", "moving.bin")
    put(src, data)
    local = os.path.join(pair.a.app, "received_files", "moving.bin")
    part = partial_of(local)
    lst = os.path.join(root, "moving-list")
    write_list(lst, [{"SRC_PATH": src, "SIZE": len(data), "CHECKSUM": md5(data)}])
    timer = threading.Timer(CALL_SECONDS, pair.gd.proc.kill)
    timer.start()
    pair.gd.cmd("call", "DORV_RCV_FILE", 1, "L:" + lst)
    check(wait_for(lambda: os.path.exists(part) and os.path.getsize(part) >= 65408, 30),
          "the first chunk arrived")
    with open(src, "r+b") as f:
        f.seek(len(data) - 50000)
        f.write(b"\xff" * 50000)
    rows = pair.gd.rows()
    timer.cancel()
    v = ws.values(rows[0]) if len(rows) == 1 and isinstance(rows[0], dict) else rows
    check(outcomes(v) == [("0", "26")], "other bytes than the MD5: %r" % v)
    if outcomes(v) == [("0", "26")]:
        check(v[1][0].get("COMMENT") == "The file received differs from the announced one",
              "its comment: %r" % v[1][0])
    check(not os.path.exists(local) and not os.path.exists(part), "other bytes: nothing kept")


def scene_private(pair, root):
    data = b"a friend's photo"
    src = os.path.join(root, "b-files", "photo.jpg")
    put(src, data)
    dst = os.path.join(root, "a-new-folder")
    v = pair.rcv([{"SRC_PATH": src, "SIZE": len(data), "CHECKSUM": md5(data), "DST_PATH": dst}])
    check(outcomes(v) == [("1", "0")], "good file: %r" % v)
    got = os.path.join(dst, "photo.jpg")
    check(os.path.exists(got) and stat.S_IMODE(os.stat(got).st_mode) == 0o600
          and stat.S_IMODE(os.stat(dst).st_mode) == 0o700,
          "0600 file in a 0700 folder")


def main(scene):
    root = scene.root
    pair = Pair(scene, hosts(scene), b_prefs={"KELNO_UPLOAD_SPEED": 400})
    scene_oversize(pair, root)
    scene_private(pair, root)
    # The rate is averaged from B's start: the slow stream begins once a second has gone by.
    time.sleep(1.2)
    scene_changed(pair, root)
    pair.end()


ws.run(main)
