"""A sender that goes away in the middle of a file: B's filewright (held to a slow upload rate)
is killed while A receives the first of three files. That element ends with code 2, every
element with "Connection or protocol error" and the answer says so; the partial file stays
under its partial name, and the next task's transfer resumes it from its end (status 29) to the
whole file."""
import os
import signal
import threading
import time

from kelnotest import check, wait_for  # noqa: E402
import workerscene as ws  # noqa: E402
from xferscene import (CALL_SECONDS, Pair, hosts, md5, md5_file, outcomes, partial_of,  # noqa: E402
                       pattern, put, write_list)


def main(scene):
    root = scene.root
    h = hosts(scene)
    big = pattern(2 * 1024 * 1024, 31)
    files = [("big.bin", big), ("s1.bin", b"one"), ("s2.bin", b"two")]
    elements = []
    for name, data in files:
        put(os.path.join(root, "b-files", name), data)
        elements.append({"SRC_PATH": os.path.join(root, "b-files", name), "SIZE": len(data),
                         "CHECKSUM": md5(data)})
    lst = os.path.join(root, "list")
    write_list(lst, elements)
    local = os.path.join(h["a"].app, "received_files", "big.bin")
    part = partial_of(local)

    pair = Pair(scene, h, b_prefs={"KELNO_UPLOAD_SPEED": 400})
    # The rate is averaged over whole seconds from B's start: a first file starts B, and the
    # big one begins once a second has gone by.
    check(outcomes(pair.rcv([elements[1]])) == [("1", "0")], "B started")
    time.sleep(1.2)
    timer = threading.Timer(CALL_SECONDS, pair.gd.proc.kill)
    timer.start()
    pair.gd.cmd("call", "DORV_RCV_FILE", 1, "L:" + lst)
    pid = pair.bw.worker_pid()
    check(pid is not None, "B's filewright started")
    check(wait_for(lambda: os.path.exists(part) and os.path.getsize(part) >= 65408, 30),
          "the first chunk arrived")
    if pid:
        os.kill(pid, signal.SIGKILL)
    rows = pair.gd.rows()
    timer.cancel()
    v = ws.values(rows[0]) if len(rows) == 1 and isinstance(rows[0], dict) else rows
    check(outcomes(v) == [("0", "2")] * 3 and v[2] == "Connection or protocol error",
          "broken transfer: %r" % v)
    if outcomes(v) == [("0", "2")] * 3:
        check(all(e.get("COMMENT") == "Connection or protocol error" for e in v[1]),
              "comments: %r" % v[1])
    partial = os.path.getsize(part) if os.path.exists(part) else 0
    check(not os.path.exists(local), "the broken file never has its final name")
    check(0 < partial < len(big), "a partial file stays: %d bytes" % partial)
    check(pair.gd.close() == 0, "the group daemon's session still ends cleanly")
    check(pair.aw.finish() == 0, "A's filewright ends: %r" % pair.aw.lines)
    pair.bw.finish()

    again = Pair(scene, h)
    v = again.request("DORV_RCV_FILE", elements)
    check(outcomes(v) == [("1", "0"), ("1", "21"), ("1", "0")], "next task: %r" % v)
    check("Seek of %d bytes" % partial in again.b_log(), "resumed from %d" % partial)
    check(md5_file(local) == md5(big), "the file is whole")
    again.end()


ws.run(main)
